/*
 * Finds an image's file by its number, opens it, and puts its length back, handing each failure to
 * the caller as a Result.
 */
#include "Fenwock/Database/DBRecoveryFiles.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/mergecommonlib/MergeCache.h"

namespace fenwock {

Result PathOf(uint32_t nImgNo, WString& path) {
  _tagImgNameInfo name{};
  if (!GetMergeNewImgName(nImgNo, name)) return ExchFail(Kind::InvalidData);
  path = name.szPath.Str();
  return kOk;
}

Result OpenImage(uint32_t nImgNo, YmFileKind kind, YmFileRef& spFile) {
  WString path;
  QX_TRY(PathOf(nImgNo, path));
  spFile = CreateYmFile(kind);
  if (!spFile) return ExchFail(Kind::General);
  return spFile->Open(path);
}

// Close runs even when Flush failed, so the file is not left open; the flush error goes first.
Result FlushAndClose(CYmFile& file) {
  const Result flushed = file.Flush();
  const Result closed = file.Close();
  QX_TRY(flushed);
  return closed;
}

Result RestoreExtent(const _tagImgVolumeIndex& record) {
  YmFileRef spFile;
  QX_TRY(OpenForUpdate(record.nFileNo, spFile));
  const int64_t s64Size = RoundUpToGrid(record.s64Used);
  // A file already at the rounded length is only flushed.
  if (spFile->GetSize() != s64Size) {
    QX_TRY(spFile->Seek(s64Size, SeekOrigin::Begin));
    QX_TRY(spFile->SetEnd());
  }
  return FlushAndClose(*spFile);
}

}  // namespace fenwock
