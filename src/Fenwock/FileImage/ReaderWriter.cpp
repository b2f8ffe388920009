/*
 * Carries a merge from the source image's block list to the new image's header, streams and block
 * list. The reader half loads an image and measures its blocks. The writer half is set up by Init
 * and gathers the data index and the file index in work files, which CreateTempFiles must open
 * before the Append methods copy them into the image. KeepBlocksInRange then joins the surviving
 * old blocks to the new ones in the writer's list, and CloseAll releases everything and deletes
 * the table's work file.
 */
#include "Fenwock/FileImage/ReaderWriter.h"

#include <algorithm>

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Fenwock/mergecommonlib/TempFileHelper.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {

void SetUpManager(CFbImageBlockManager& manager, const CFileMergeState& state) {
  const QX_FENWOCK_PARAM& param = GetMergeInfo().param;
  manager.SetCallbackEnabled(param.bQuiet == 0);
  manager.SetUserToken(param.hUserToken);
  Ignore(manager.SetCallback(state.storage.Client()));
}

WStringView TaskPassword() { return GetImagePassword(); }

// The manager gets its token, callback and open mode before Open, and the password before the
// block list is loaded.
Result CFileFenwockReaderBase::OpenImage(const WString& path, const CFileMergeState& state) {
  Close();
  SetUpManager(m_manager, state);
  m_manager.SetOpenMode(FbOpenMode::Read);
  QX_TRY(m_manager.Open(path));
  QX_TRY(m_manager.SetPassword(TaskPassword()));
  m_manager.SetSplitSizeMB(0);
  return m_manager.LoadBlocks(true);
}

Result CFileFenwockReaderBase::CreateTempFile() {
  const WString name = Instance<CTempFileHelper>().GetReadTempFileName();
  if (name.empty()) return Fail(Kind::General);
  return m_table.Open(name);
}

Result CFileFenwockReaderBase::LoadDataIndexCheck() {
  if (!m_table.File()) return Fail(Kind::General);
  return m_manager.ReadStream(FbStream::DataIndexCheck, *m_table.File());
}

// Writes to the caller's file, so CreateTempFile isn't needed; the length is zeroed first so that
// no stale value is left in it.
Result CFileFenwockReaderBase::ReadDataIndexCheckTo(CQxFileEx& file, int64_t& s64Length) {
  s64Length = 0;
  return m_manager.ReadStreamMerge(FbStream::DataIndexCheck, file, s64Length);
}

int64_t CFileFenwockReaderBase::GetVersionsSize(uint32_t nFirst, uint32_t nLast) {
  int64_t s64Size = 0;
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    const _tagImgBlockIndex& descriptor = block->Descriptor();
    if (descriptor.nVersion >= nFirst && descriptor.nVersion <= nLast) {
      s64Size += descriptor.s64DataLength;
    }
  }
  return s64Size;
}

int64_t CFileFenwockReaderBase::GetBlockEnd(uint32_t nFileNo) {
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    if (block->Descriptor().nFileNo == nFileNo) return block->Descriptor().LogicalEnd();
  }
  return 0;
}

int64_t CFileFenwockReaderBase::GetBlockStart(uint32_t nFileNo) {
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    if (block->Descriptor().nFileNo == nFileNo) return block->Descriptor().s64LogicalStart;
  }
  return 0;
}

// This is the end position of the list's last block, not a sum of lengths, so it depends on the
// order of the list.
int64_t CFileFenwockReaderBase::GetTotalEnd() {
  return GetBlockList().empty() ? 0 : GetBlockList().back()->Descriptor().LogicalEnd();
}

void CFileFenwockReaderBase::Close() {
  m_table.Close();
  m_manager.Close();
}

Result CFileFenwockWriterBase::Init(const CFileMergeState& state) {
  SetUpManager(m_manager, state);
  // The entry of the file merge has set this size to 0 in the task.
  m_manager.SetSplitSizeMB(GetMergeInfo().param.nMaxImgFileSizeMB);
  m_manager.SetMergeMode();
  return kOk;
}

Result CFileFenwockWriterBase::CreateTempFiles() {
  // The path is kept before the file is created, so CloseTemp also deletes what a failed Create
  // may leave behind.
  m_tablePath = Instance<CTempFileHelper>().GetWriteTempFileName();
  if (m_tablePath.empty()) return Fail(Kind::General);
  QX_TRY(Logged(m_table.Create(m_tablePath, FbFileKind::Disk)));
  const WString name = Instance<CTempFileHelper>().GetDataTempFileName();
  if (name.empty()) return Fail(Kind::General);
  return m_fileIndex.Open(name);
}

// A full image gets type 0 and mode 0 whatever nType says; a partial one keeps its type, with mode
// 1 for incremental and 2 for differential. On a wrong type the header is already partly filled,
// so the caller must not go on with it.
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

// The work file is closed only once its stream is written; after a failure it stays open until
// CloseAll.
Result CFileFenwockWriterBase::AppendFileIndex() {
  QX_TRY(
      m_manager.WriteStream(FbStream::FileIndex, GetFileIndexFile(), GetFileIndexFile().GetSize()));
  m_fileIndex.Close();
  return kOk;
}

// Takes over the blocks whose version lies outside nFirst to nLast, since the new image replaces
// those inside. With versions 1 to 5 and the range 2 to 4, the blocks of 1 and 5 are kept.
Result CFileFenwockWriterBase::KeepBlocksInRange(const FbBlockList& blocks, uint32_t nFirst,
                                                 uint32_t nLast) {
  if (blocks.empty()) return Fail(Kind::InvalidData);
  FbBlockList& own = GetBlockList();
  for (const CRefHolder<CFbImageBlock>& block : blocks) {
    const uint32_t nVersion = block->Descriptor().nVersion;
    if (nVersion < nFirst || nVersion > nLast) own.push_back(block);
  }
  // Only the new image's blocks can still carry nLast here, as the loop above took none from the
  // range. They take the range's first number: in the example, 4 becomes 2.
  for (CRefHolder<CFbImageBlock>& block : own) {
    if (block->Descriptor().nVersion == nLast) block->Descriptor().nVersion = nFirst;
  }
  // New blocks came first in the list, so it is sorted again by file number.
  std::ranges::stable_sort(
      own, {}, [](const CRefHolder<CFbImageBlock>& block) { return block->Descriptor().nFileNo; });
  return kOk;
}

// Adds copies of the descriptors to the map without clearing it; a file number already there is
// overwritten.
Result CFileFenwockWriterBase::CopyVersionBlocks(uint32_t nVersion, BlockRecordMap& map) {
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    if (block->Descriptor().nVersion == nVersion) {
      map[block->Descriptor().nFileNo] = block->Descriptor();
    }
  }
  return kOk;
}

// Closes the table before deleting its file. Clearing the path makes a second call harmless, which
// matters because the destructor runs CloseAll again.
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
