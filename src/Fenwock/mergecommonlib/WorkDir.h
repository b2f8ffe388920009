// The work folder inside the image folder, which holds a merge's journals.
#pragma once

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"

namespace fenwock {

inline constexpr WStringView kWorkDirName = u"QXRecovery";

// One of each for a merge.
inline constexpr WStringView kBlockRecordsName = u"QX.B";  // the chain's records before the merge
inline constexpr WStringView kRenameRecordsName = u"QX.R";
inline constexpr WStringView kIndexWorkName = u"QX.INX";
// The files that the merge created, written to each in turn (NewFileRecord.h).
inline constexpr WStringView kNewFileRecordNames[] = {u"QX.N0", u"QX.N1"};
inline constexpr WStringView kNewFileWitnessName = u"QX.NW";

// One of each for an image, named by its number.
inline constexpr WStringView kStatusExt = u".I";
inline constexpr WStringView kTailExt = u".TIL";
inline constexpr WStringView kIndexJournalExt = u".IEX";
inline constexpr WStringView kDirJournalExt = u".DIR";

// Empty when the path would be too long.
WString WorkFilePath(WStringView name);
WString WorkFilePath(uint32_t nImgNo, WStringView extension);

using CRenameInfoTempFile = CItemsFileT<_tagRenameInfo>;

// The folder given to each is the image folder.
class CFenwockTempDir {
 public:
  static bool Exists(WStringView folder);

  // An existing folder is fine. Kind::InvalidArgument, Kind::CreateFolderFailed.
  static Result Create(WStringView folder);

  // A folder that existed before the merge only loses the merge's own files, and goes if that
  // empties it.
  static Result RemoveMergeDir(bool bExisted, WStringView prefix, WStringView folder,
                               bool bWritePhase);
};

// Whether the folder holds what only a merge that has begun to change the chain leaves: a journal
// in the work folder, or an old image file set aside. Presence::Unknown when that cannot be told.
Presence ProbeMergeLeftovers(WStringView prefix, WStringView folder);

// The same for the journals in the work folder alone, which bear no backup's name.
Presence ProbeMergeJournals(WStringView folder);

// Deletes the journals of any merge, and stops at the first that cannot be deleted.
[[nodiscard]] bool CleanMergeWorkDir(const WString& workDir);

// The names in a folder that match a pattern, files only. Kind::ListingFailed unless that is all of
// them; a missing folder has none.
Result ListFiles(WStringView folder, WStringView pattern, std::vector<WString>& paths);

// An image's status file. Once it exists, the image's journals are complete.
class CImgInfoTempFile {
 public:
  // The low bits of the status byte count the steps done; each merger gives this one a meaning.
  static constexpr uint8_t kFlag = 0x80;

  // Makes it anew and empty; on success it is on the disk.
  [[nodiscard]] bool Create(uint32_t nImgNo);
  [[nodiscard]] bool Open(WStringView path);
  void Close() { m_file = {}; }

  [[nodiscard]] bool WriteState(uint8_t state);  // and flushes
  std::optional<uint8_t> ReadState();
  int64_t GetSize() const { return m_file.Size().value_or(-1); }

 private:
  platform::File m_file;
};

}  // namespace fenwock
