#include "Fenwock/mergecommonlib/TaskFile.h"

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "crypto/Md5.h"

namespace fenwock {
namespace {

using platform::Access;
using platform::Disposition;
using platform::Share;

WString TaskFilePath() { return GetImageDir() + u"QX.INIT"; }

// Its own inverse. Files of interrupted merges depend on the seed, so it can never change.
void Scramble(QX_FENWOCK_INFO_SAVE& task) {
  constexpr Guid kSeed = {0x46, 0x9B, 0x1E, 0xD2, 0x77, 0x0C, 0xA5, 0x38,
                          0xE1, 0x5F, 0xC4, 0x83, 0x2A, 0xB6, 0x6D, 0xF0};
  const Md5Hash key = Md5Digest(kSeed);
  const Bytes bytes = WritableBytesOf(task);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] ^= static_cast<uint8_t>(key[i % key.size()] + i);
}

}  // namespace

Presence ProbeMergeInfo() { return Probe(TaskFilePath()); }

bool DumpMergeInfo(const QX_FENWOCK_INFO_SAVE& task) {
  QX_FENWOCK_INFO_SAVE stored = task;
  stored.param.szImgPassword = {};
  stored.param.hUserToken = TokenHandle::Null;
  Scramble(stored);

  if (Failed(UnsealJournal(TaskFilePath()))) return false;
  platform::File file = NETPATHACCESS::CreateFile(
      TaskFilePath(), {Access::ReadWrite, Share::Write, Disposition::CreateAlways});
  BeginMergeSeals();
  return file.Write(BytesOf(stored)) && file.Flush() && file.Close() &&
         !Failed(SealJournal(TaskFilePath()));
}

Result RequireMergeInfoSeal() { return RequireTaskSeal(TaskFilePath()); }

bool LoadMergeInfo(QX_FENWOCK_INFO_SAVE& task) {
  QX_FENWOCK_INFO_SAVE stored{};
  platform::File file = NETPATHACCESS::CreateFile(TaskFilePath(), {Access::Read, Share::Read});
  if (file.Read(WritableBytesOf(stored)) != sizeof stored) return false;

  Scramble(stored);
  stored.param.szImgPassword = task.param.szImgPassword;
  stored.param.hUserToken = task.param.hUserToken;
  task = stored;
  return true;
}

// The name file serves only a recovery, which needs the task file too: once that is gone, so is the
// use of the names. While the task file stays, its names stay with it.
void DeleteMergeInfoFiles() {
  const bool bTaskFileGone =
      NETPATHACCESS::DeleteFile(TaskFilePath()) || platform::IsMissing(platform::LastError());
  if (!bTaskFileGone) return;
  DeleteJournalSeal(TaskFilePath());
  if (!Failed(ImgNameFile().Delete())) DeleteJournalSeal(ImgNameFilePath());
}

}  // namespace fenwock
