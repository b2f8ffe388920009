/*
 * Creates, probes and clears the work folder of a merge, and reads and writes the status files in
 * it. ListJournals is the one list of what a merge may leave there; both the probing for leftovers
 * and the cleaning go through it, so a new kind of journal has to be added to it to be found and
 * deleted. Doubt is passed on as Presence::Unknown or as a failure, not taken for absence.
 */
#include "Fenwock/mergecommonlib/WorkDir.h"

#include "Fenwock/mergecommonlib/ImgFileSwap.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Include/DirHelper.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

using platform::Access;
using platform::Disposition;
using platform::Error;
using platform::Share;

// Puts no separator in between, so the folder must already end in a backslash.
WString WorkDirIn(WStringView folder) { return WString(folder).append(kWorkDirName); }

}  // namespace

WString WorkFilePath(WStringView name) {
  return FormatPath(u"%s%s\\%s", GetImageDir(), kWorkDirName, name);
}

WString WorkFilePath(uint32_t nImgNo, WStringView extension) {
  return FormatPath(u"%s%s\\%d%s", GetImageDir(), kWorkDirName, nImgNo, extension);
}

// In doubt the folder counts as someone else's, so that it is not deleted whole.
bool CFenwockTempDir::Exists(WStringView folder) {
  return Probe(WorkDirIn(folder) + u'\\') != Presence::Absent;
}

Result CFenwockTempDir::Create(WStringView folder) {
  const WString workDir = WorkDirIn(folder) + u'\\';
  if (folder.empty() || workDir.size() >= kMaxImgPath) return MakeResult(Kind::InvalidArgument);
  const bool bThere =
      NETPATHACCESS::CreateDirectory(workDir) || platform::LastError() == Error::AlreadyExists;
  return bThere ? kOk : MakeResult(Kind::CreateFolderFailed);
}

Result CFenwockTempDir::RemoveMergeDir(bool bExisted, WStringView /*prefix*/, WStringView folder,
                                       bool bWritePhase) {
  // The phase is on the disk before anything is deleted, and if it cannot be written the folder
  // stays untouched. It goes to the phase file that was chosen last, which is not derived from
  // `folder`.
  if (bWritePhase) QX_TRY(EnterPhase(Phase::CleanWorkDir));
  if (folder.empty()) return MakeResult(Kind::InvalidArgument);

  const WString workDir = WorkDirIn(folder);
  // A folder that this merge made goes whole, and here a failure does reach the caller.
  if (!bExisted) return DirHelper::DeleteDirEx(workDir);

  // What stays here harms nothing, and the next merge tries again. The record of the merge's files
  // said which new files went or took their final names, and which old ones went or got their
  // names back; no other file is touched here.
  if (CleanMergeWorkDir(workDir)) static_cast<void>(NETPATHACCESS::RemoveDirectory(workDir));
  return kOk;
}

namespace {

// Every journal that a merge may keep in the work folder, present or not.
Result ListJournals(const WString& workDir, std::vector<WString>& paths) {
  // The order matters to CleanMergeWorkDir, which stops at the first file that it cannot delete:
  // the new-file records and their witness come last, so they outlast any journal that resists.
  // Names with a pattern are listed from the disk, while the fixed names are added unchecked, so
  // callers must cope with paths that do not exist.
  for (const WStringView extension :
       {kIndexJournalExt, kDirJournalExt, kTailExt, kStatusExt, kSealExt}) {
    QX_TRY(ListFiles(workDir, WString(u"*").append(extension), paths));
  }
  for (const WStringView name : {kRenameRecordsName, kBlockRecordsName, kIndexWorkName}) {
    paths.push_back(WithTrailingBackslash(workDir).append(name));
  }
  for (const WStringView name : kNewFileRecordNames) {
    paths.push_back(WithTrailingBackslash(workDir).append(name));
  }
  paths.push_back(WithTrailingBackslash(workDir).append(kNewFileWitnessName));
  return kOk;
}

}  // namespace

Presence ProbeMergeJournals(WStringView folder) {
  std::vector<WString> journals;
  if (Failed(ListJournals(WorkDirIn(folder), journals))) return Presence::Unknown;
  Presence found = Presence::Absent;
  for (const WString& path : journals) {
    const Presence presence = Probe(path);
    if (presence == Presence::Present) return presence;
    // Keeps looking, since a later journal may still be Present, which outweighs the doubt. Absent
    // is returned only if every probe said so.
    if (presence == Presence::Unknown) found = presence;
  }
  return found;
}

Presence ProbeMergeLeftovers(WStringView prefix, WStringView folder) {
  const Presence found = ProbeMergeJournals(folder);
  if (found == Presence::Present) return found;
  const Presence aside = ProbeOldTempImgFiles(prefix, folder);
  // Absent needs both answers to be Absent: journals Unknown with nothing set aside gives Unknown,
  // and so does the reverse.
  return aside == Presence::Absent ? found : aside;
}

bool CleanMergeWorkDir(const WString& workDir) {
  std::vector<WString> paths;
  // After an incomplete listing nothing is deleted at all.
  if (Failed(ListJournals(workDir, paths))) return false;
  return !Failed(DeleteFilesForce(paths));
}

// Appends to `paths` without clearing it, which lets ListJournals gather several patterns. After a
// failure the names found so far remain in it.
Result ListFiles(WStringView folder, WStringView pattern, std::vector<WString>& paths) {
  const WString prefix = WithTrailingBackslash(folder);
  platform::FindData found;
  platform::Search search = NETPATHACCESS::FindFirstFile(prefix + WString(pattern), found);
  for (bool bMore = static_cast<bool>(search); bMore; bMore = search.Next(found)) {
    if (!(found.attributes & platform::kAttributeFolder)) paths.push_back(prefix + found.name);
  }
  // The loop ends alike at the last name and at an error, so only the error code tells them apart;
  // no other call may come in between. A search that began must end with NoMoreFiles, and one that
  // never began is fine only if the file or folder was not found.
  const Error end = platform::LastError();
  const bool bComplete =
      search ? end == Error::NoMoreFiles : end == Error::FileNotFound || end == Error::PathNotFound;
  return bComplete ? kOk : MakeResult(Kind::ListingFailed);
}

bool CImgInfoTempFile::Create(uint32_t nImgNo) {
  // Lets go of the old file before the next one is opened. It does not share reading, so making
  // the same image's file again would otherwise clash with it.
  m_file = {};
  m_file = NETPATHACCESS::CreateFile(WorkFilePath(nImgNo, kStatusExt),
                                     {Access::ReadWrite, Share::Write, Disposition::CreateAlways});
  return m_file && m_file.Flush();
}

bool CImgInfoTempFile::Open(WStringView path) {
  m_file = {};
  m_file = NETPATHACCESS::CreateFile(path, {Access::Read, Share::ReadWrite});
  return static_cast<bool>(m_file);
}

// Overwrites the one byte at the start, so the file does not grow with the steps.
bool CImgInfoTempFile::WriteState(uint8_t state) {
  return m_file.Seek(0) && m_file.Write(BytesOf(state)) && m_file.Flush();
}

std::optional<uint8_t> CImgInfoTempFile::ReadState() {
  uint8_t state = 0;
  // A file fresh from Create is empty and yields nothing, which keeps it distinct from a stored
  // state of 0.
  return m_file.ReadAt(0, WritableBytesOf(state)) == sizeof state ? std::optional(state)
                                                                  : std::nullopt;
}

}  // namespace fenwock
