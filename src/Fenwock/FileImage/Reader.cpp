/*
 * Opens a source image by its last file, loads its block list, and answers questions of size and
 * position by walking that list. OpenImage runs the opening steps in their order, and the sums and
 * lookups depend on the list that its last step loads. The data index goes either to the reader's
 * own temporary file or straight to a file of the caller's. Close ends both the image and the
 * temporary file.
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
  // The result is dropped, so a callback that can't be set doesn't stop the merge.
  Ignore(manager.SetCallback(state.storage.Client()));
}

WStringView TaskPassword() { return GetImagePassword(); }

Result CFileFenwockReaderBase::OpenImgFile(WStringView path) {
  if (path.empty()) return Fail(Kind::InvalidArgument);
  m_manager.SetOpenMode(FbOpenMode::Read);
  return m_manager.Open(path);
}

Result CFileFenwockReaderBase::LoadImg() {
  m_manager.SetSplitSizeMB(0);
  return m_manager.LoadBlocks(true);
}

// Closing first lets one reader take several images in turn. A step that fails returns at once,
// and what was opened stays so until the next Close or the destructor.
Result CFileFenwockReaderBase::OpenImage(const WString& path, const CFileMergeState& state) {
  Close();
  SetUpManager(m_manager, state);
  QX_TRY(OpenImgFile(path));
  QX_TRY(SetPassword(TaskPassword()));
  return LoadImg();
}

Result CFileFenwockReaderBase::ReadTable3(Bytes buffer) {
  if (buffer.empty()) return Fail(Kind::InvalidArgument);
  return m_manager.ReadAddiRecord(buffer, 3);
}

// A larger buffer is cut to its first 5720 bytes, and the rest of it is left untouched; a smaller
// one is refused.
Result CFileFenwockReaderBase::ReadTable4(Bytes buffer) {
  if (buffer.size() < kTable4Size) return Fail(Kind::InvalidArgument);
  return m_manager.ReadAddiRecord(buffer.first(kTable4Size), 4);
}

Result CFileFenwockReaderBase::CreateTempFile() {
  const WString name = Instance<CTempFileHelper>().GetReadTempFileName();
  if (name.empty()) return Fail(Kind::General);
  return m_table.Open(name);
}

// Needs CreateTempFile first, as the stream is written into the file that it opens.
Result CFileFenwockReaderBase::LoadDataIndexCheck() {
  if (!m_table.File()) return Fail(Kind::General);
  return m_manager.ReadStream(FbStream::DataIndexCheck, *m_table.File());
}

Result CFileFenwockReaderBase::ReadDataIndexCheckTo(CQxFileEx& file, int64_t& s64Length) {
  s64Length = 0;
  return m_manager.ReadStreamMerge(FbStream::DataIndexCheck, file, s64Length);
}

// Both ends count. With blocks of versions 1, 2, 2 and 3 and lengths 100, 40, 60 and 30, the range
// 2 to 3 gives 130.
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

int64_t CFileFenwockReaderBase::GetDataBlocksSizeEx() {
  int64_t s64Size = 0;
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    if (IsFullBlock(block)) s64Size += block->Descriptor().s64DataLength;
  }
  return s64Size;
}

int64_t CFileFenwockReaderBase::GetTotalSize() {
  int64_t s64Size = 0;
  for (const CRefHolder<CFbImageBlock>& block : GetBlockList()) {
    s64Size += block->Descriptor().s64DataLength;
  }
  return s64Size;
}

uint32_t CFileFenwockReaderBase::GetDataBlockCount() {
  return static_cast<uint32_t>(std::ranges::count_if(GetBlockList(), IsFullBlock));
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

// Takes a logical offset, not a file number, and reports a miss as -1, where GetBlockEnd gives 0.
int64_t CFileFenwockReaderBase::GetBlockEndAt(int64_t s64Offset) const {
  const CFbImageBlock* pBlock = m_manager.FindBlock(s64Offset);
  return pBlock ? pBlock->Descriptor().LogicalEnd() : -1;
}

int64_t CFileFenwockReaderBase::GetTotalEnd() {
  return GetBlockList().empty() ? 0 : GetBlockList().back()->Descriptor().LogicalEnd();
}

void CFileFenwockReaderBase::Close() {
  m_table.Close();
  m_manager.Close();
}

}  // namespace fenwock
