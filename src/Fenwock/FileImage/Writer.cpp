#include "Fenwock/FileImage/ReaderWriter.h"

#include <algorithm>

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Fenwock/mergecommonlib/TempFileHelper.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {

Result CFileFenwockWriterBase::Init(const CFileMergeState& state) {
  SetUpManager(m_manager, state);
  m_manager.SetSplitSizeMB(GetMergeInfo().param.nMaxImgFileSizeMB);
  m_manager.SetMergeMode();
  return kOk;
}

Result CFileFenwockWriterBase::CreateTempFiles() {
  m_tablePath = Instance<CTempFileHelper>().GetWriteTempFileName();
  if (m_tablePath.empty()) return Fail(Kind::General);
  QX_TRY(Logged(m_table.Create(m_tablePath, FbFileKind::Disk)));
  const WString name = Instance<CTempFileHelper>().GetDataTempFileName();
  if (name.empty()) return Fail(Kind::General);
  return m_fileIndex.Open(name);
}

Result CFileFenwockWriterBase::SetImgHeader(bool bFull, uint32_t nType, uint32_t nBaseNo,
                                            uint32_t nVersion) {
  FbImageHeader& header = m_manager.GetHeaderBuffer();
  header.nMagic = m_variant.nMagic;
  header.nFormatVersion = m_variant.nFormatVersion;
  header.nVersion = nVersion;
  header.nImgType = 0;
  if (bFull) {
    header.nBackupMode = 0;
  } else {
    if (nType != static_cast<uint32_t>(ImgType::Incremental) &&
        nType != static_cast<uint32_t>(ImgType::Differential)) {
      return Fail(Kind::InvalidData);
    }
    header.nImgType = nType;
    header.nBackupMode = nType == static_cast<uint32_t>(ImgType::Incremental) ? 1 : 2;
  }
  header.nBaseNo = nBaseNo;
  return kOk;
}

Result CFileFenwockWriterBase::AppendDataIndexCheck() {
  return m_manager.WriteStream(FbStream::DataIndexCheck, GetDataIndexCheckFile(),
                               GetDataIndexCheckFile().GetSize());
}

Result CFileFenwockWriterBase::AppendFileIndex() {
  QX_TRY(
      m_manager.WriteStream(FbStream::FileIndex, GetFileIndexFile(), GetFileIndexFile().GetSize()));
  m_fileIndex.Close();
  return kOk;
}

Result CFileFenwockWriterBase::RewriteRecords(int64_t s64Offset, ConstBytes records) {
  if (!m_table) return Fail(Kind::General);
  QX_TRY(Logged(m_table.File()->SeekTo(s64Offset)));
  return Logged(m_table.File()->WriteAll(records));
}

namespace {

void SortByFileNo(FbBlockList& blocks) {
  std::ranges::stable_sort(blocks, {}, [](const CRefHolder<CFbImageBlock>& block) {
    return block->Descriptor().nFileNo;
  });
}

}  // namespace

Result CFileFenwockWriterBase::KeepBaseBlocks(const FbBlockList& blocks) {
  if (blocks.empty()) return Fail(Kind::InvalidData);
  FbBlockList& own = GetBlockList();
  for (const CRefHolder<CFbImageBlock>& block : blocks) {
    if (IsFullBlock(block)) own.push_back(block);
  }
  SortByFileNo(own);
  return kOk;
}

Result CFileFenwockWriterBase::KeepBlocksInRange(const FbBlockList& blocks, uint32_t nFirst,
                                                 uint32_t nLast) {
  if (blocks.empty()) return Fail(Kind::InvalidData);
  FbBlockList& own = GetBlockList();
  for (const CRefHolder<CFbImageBlock>& block : blocks) {
    const uint32_t nVersion = block->Descriptor().nVersion;
    if (nVersion < nFirst || nVersion > nLast) own.push_back(block);
  }
  for (CRefHolder<CFbImageBlock>& block : own) {
    if (block->Descriptor().nVersion == nLast) block->Descriptor().nVersion = nFirst;
  }
  SortByFileNo(own);
  return kOk;
}

Result CFileFenwockWriterBase::CopyVersionBlocks(uint32_t nVersion, BlockRecordMap& map) {
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    if (block->Descriptor().nVersion == nVersion) {
      map[block->Descriptor().nFileNo] = block->Descriptor();
    }
  }
  return kOk;
}

void CFileFenwockWriterBase::CloseTemp() {
  Ignore(m_table.Close());
  if (!m_tablePath.empty()) static_cast<void>(NETPATHACCESS::DeleteFile(m_tablePath));
  m_tablePath.clear();
}

void CFileFenwockWriterBase::CloseAll() {
  m_manager.Close();
  m_fileIndex.Close();
  CloseTemp();
}

}  // namespace fenwock
