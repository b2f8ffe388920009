// Where a merge works, and the numbers and lists that its phases hand on to each other.
#pragma once

#include <optional>
#include <vector>

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Interfaces/ImgReaders.h"
#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

struct _tagImgNameInfo {
  uint32_t nFileNo;  // the index in the chain
  uint32_t nImgNo;
  ImgPath szPath;
};
static_assert(sizeof(_tagImgNameInfo) == 552);

struct _tagRenameInfo {
  uint32_t nOldImgNo;
  uint32_t nNewImgNo;
};
static_assert(sizeof(_tagRenameInfo) == 8);

struct CFenwockBasicInfo {
  // What the front finds out about the version at which the merge begins, and about the end. It
  // lives beside the plan, so that any merge object that retries the plan finds it.
  struct Begin {
    uint32_t nVolumeNo = 0;
    uint32_t nImgNameNo = 0;      // that the new image takes
    uint32_t nFileImgNameNo = 0;  // of the begin version's oldest file
    ImgDate endDate{};            // of the end version, for the new image's name
  };

  // What one run of a merger or a recovery works out.
  struct Run {
    int64_t s64MergeStartOffset = 0;  // data from here on moves by the shift
    int64_t s64BeginDataOffset = 0;   // where the new image starts
    int64_t s64BlockSizeLimit = 0;    // the largest file that the data merge was allowed
    int64_t s64DataOffsetShift = 0;
    uint32_t nDiffImgBaseNo = 0;  // the parent of later differential images
    uint32_t nIncrImgBaseNo = 0;  // the parent of the next incremental image
    uint32_t nImgCountDelta = 0;  // added to the image numbers of later images
    std::vector<_tagImgNameInfo> newImgNames;
    std::vector<_tagImgNameInfo> rewrittenImgNames;
    std::vector<_tagRenameInfo> renameRecords;
  };

  WString imageDir;  // ends with a separator
  WString backupName;
  Begin begin;
  Run run;
};

inline CFenwockBasicInfo& BasicInfo() { return Instance<CFenwockBasicInfo>(); }

inline const WString& GetImageDir() { return BasicInfo().imageDir; }
inline const WString& GetBackupName() { return BasicInfo().backupName; }
inline void SetBackupName(WStringView name) { BasicInfo().backupName = name; }

// Both refuse an empty path and one of kMaxImgPath characters or more. The first needs a folder in
// the path. The second cuts after the last separator, of either kind, and takes a bare name as a
// folder.
[[nodiscard]] bool SetImageDirFromFile(WStringView path);
[[nodiscard]] bool SetImageDir(WStringView path);

// The path of a file that lies in the image folder itself, not below it nor anywhere else, with
// the folder as the task names it; nothing for a file of any other folder. The folder may be named
// in other ways: with either separator, through ".." or through a link to it. Whether a name leads
// to the image folder is asked of the file system, since ".." after a link goes up from where the
// link leads.
[[nodiscard]] std::optional<WString> InImageDir(WStringView path);
[[nodiscard]] inline bool IsInImageDir(WStringView path) { return InImageDir(path).has_value(); }

// Whether two paths of the image folder name one file: by the same name, or, where names keep
// their case, by names that differ in it alone and open that very file.
[[nodiscard]] bool IsSameImgFile(WStringView path, WStringView other);

inline uint32_t GetBeginFileNo() { return BasicInfo().begin.nVolumeNo; }
inline void SetBeginVolumeNo(uint32_t n) { BasicInfo().begin.nVolumeNo = n; }
inline uint32_t GetBeginImgNameNo() { return BasicInfo().begin.nImgNameNo; }
inline void SetBeginImgNameNo(uint32_t n) { BasicInfo().begin.nImgNameNo = n; }

inline int64_t GetMergeStartOffset() { return BasicInfo().run.s64MergeStartOffset; }
inline void SetMergeStartOffset(int64_t s64) { BasicInfo().run.s64MergeStartOffset = s64; }
inline int64_t GetBeginDataOffset() { return BasicInfo().run.s64BeginDataOffset; }
inline void SetBeginDataOffset(int64_t s64) { BasicInfo().run.s64BeginDataOffset = s64; }
inline int64_t GetMergeEndOffset() { return BasicInfo().run.s64BlockSizeLimit; }
inline void SetMergeEndOffset(int64_t s64) { BasicInfo().run.s64BlockSizeLimit = s64; }
inline int64_t GetDataOffsetShift() { return BasicInfo().run.s64DataOffsetShift; }
inline void SetDataOffsetShift(int64_t s64) { BasicInfo().run.s64DataOffsetShift = s64; }
inline uint32_t GetDiffImgBaseNo() { return BasicInfo().run.nDiffImgBaseNo; }
inline void SetDiffImgBaseNo(uint32_t n) { BasicInfo().run.nDiffImgBaseNo = n; }
inline uint32_t GetIncrImgBaseNo() { return BasicInfo().run.nIncrImgBaseNo; }
inline void SetIncrImgBaseNo(uint32_t n) { BasicInfo().run.nIncrImgBaseNo = n; }
inline uint32_t GetImgCountDelta() { return BasicInfo().run.nImgCountDelta; }
inline void SetImgCountDelta(uint32_t n) { BasicInfo().run.nImgCountDelta = n; }

// The ".M" files that the merge created, through ListNewImgFile: the list is what gets its final
// names.
inline std::vector<_tagImgNameInfo>& GetNewImgNameList() { return BasicInfo().run.newImgNames; }

// The files that an image left behind as it grew while being rewritten.
inline std::vector<_tagImgNameInfo>& GetRewrittenImgNameList() {
  return BasicInfo().run.rewrittenImgNames;
}

inline std::vector<_tagRenameInfo>& GetRenameRecordList() { return BasicInfo().run.renameRecords; }

// False when memory runs out.
[[nodiscard]] bool AddNewImgName(const _tagImgNameInfo& name);
// Creates a new file of the merge, empty, and lists it, here and in the record that a roll-back in
// another process deletes by (NewFileRecord.h). The name must be free: a file that some other
// hand put there, even at the last moment, is not the merge's to write or to delete, and fails
// with Kind::CreateFailed. A record that cannot be written fails as its write did, before the
// file is created.
Result ListNewImgFile(const _tagImgNameInfo& name);
[[nodiscard]] bool AddRewrittenImgName(const _tagImgNameInfo& name);
[[nodiscard]] bool AddRenameRecord(const _tagRenameInfo& record);

// The largest image number of the new files, and their largest index in the chain.
uint32_t GetMaxNewImgNo(uint32_t& nMaxFileNo);

// The last failure to delete; kept for a debugger.
struct CErrorInfo {
  static constexpr uint32_t kStageDeleteNewImgFiles = 3;

  void SetStage(uint32_t n) { nStage = n; }
  void SetLastError(uint32_t n) { nLastError = n; }

  uint32_t nStage = 0;
  uint32_t nLastError = 0;
};

}  // namespace fenwock
