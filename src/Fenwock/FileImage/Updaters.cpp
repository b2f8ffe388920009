#include "Fenwock/FileImage/Updaters.h"

#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

void DeleteJournal(WString& path) {
  if (!path.empty()) {
    Ignore(DeleteFileForce(path));
    DeleteJournalSeal(path);
  }
  path.clear();
}

// Named, made empty and opened.
Result CreateJournal(CDataIdxChkMgrEx& file, WString& path, WString name) {
  if (name.empty()) return Fail(Kind::InvalidArgument);
  path = std::move(name);
  return Logged(file.Create(path));
}

}  // namespace

Result CFileFenwockUpdaterBase::Open(const WString& path, bool bPassword) {
  SetUpManager(m_manager, m_state);
  m_manager.SetSplitSizeMB(GetMergeInfo().param.nMaxImgFileSizeMB);
  m_manager.SetOpenMode(FbOpenMode::Update);
  m_manager.SetMergeMode();
  QX_TRY(m_manager.Open(path));
  if (bPassword) QX_TRY(m_manager.SetPassword(TaskPassword()));
  return kOk;
}

int64_t CFileFenwockUpdaterBase::GetVersionSize(uint32_t nVersion) {
  int64_t s64Size = 0;
  for (const CRefHolder<CFbImageBlock>& block : m_manager.GetBlockList()) {
    if (block->Descriptor().nVersion == nVersion) s64Size += block->Descriptor().s64DataLength;
  }
  return s64Size;
}

Result CFileFenwockUpdaterBase::WriteHeader() {
  QX_TRY(m_manager.WriteHeader());
  return m_manager.CurrentBlock()->Flush();
}

Result CFileFenwockUpdaterBase::WriteTilFile(uint32_t nImgNo) {
  QX_TRY(CreateJournal(m_tail, m_tailPath, WorkFilePath(nImgNo, kTailExt)));
  QX_TRY(m_manager.WriteTilSnapshot(*m_tail.File()));
  return Logged(m_tail.Close());
}

void CFileFenwockUpdaterBase::DeleteTilFile() {
  Ignore(m_tail.Close());
  DeleteJournal(m_tailPath);
}

void CFileFenwockUpdaterBase::Close() {
  m_manager.Close();
  Ignore(m_tail.Close());
  m_tailPath.clear();
}

Result CFileFenwockSameListUpdater::WriteJournals(uint32_t nImgNo) {
  QX_TRY(CreateJournal(m_index, m_indexPath, WorkFilePath(kIndexWorkName)));
  QX_TRY(CreateJournal(m_indexJournal, m_indexJournalPath, WorkFilePath(nImgNo, kIndexJournalExt)));
  QX_TRY(CreateJournal(m_dir, m_dirPath, WorkFilePath(nImgNo, kDirJournalExt)));
  QX_TRY(m_manager.ReadStream(FbStream::DataIndexCheck, IndexWorkFile()));
  QX_TRY(m_manager.CopyStreamToFile(FbStream::DataIndexCheck, *m_indexJournal.File()));
  QX_TRY(m_manager.CopyStreamToFile(FbStream::FileIndex, DirJournal()));
  return WriteTilFile(nImgNo);
}

void CFileFenwockSameListUpdater::DeleteJournals() {
  // Closed first, and named until they are gone.
  for (CDataIdxChkMgrEx* pFile : {&m_index, &m_indexJournal, &m_dir}) Ignore(pFile->Close());
  DeleteJournal(m_indexPath);
  DeleteJournal(m_indexJournalPath);
  DeleteJournal(m_dirPath);
  DeleteTilFile();
}

void CFileFenwockSameListUpdater::DeleteIndexWorkFile() {
  Ignore(m_index.Close());
  DeleteJournal(m_indexPath);
}

void CFileFenwockSameListUpdater::CloseJournals() {
  for (CDataIdxChkMgrEx* pFile : {&m_index, &m_indexJournal, &m_dir}) Ignore(pFile->Close());
  m_indexPath.clear();
  m_indexJournalPath.clear();
  m_dirPath.clear();
}

}  // namespace fenwock
