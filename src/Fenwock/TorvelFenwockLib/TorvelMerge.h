// The merger of a Torvel chain. Each version of the chain is a ".tvd" file, whose catalog lists
// the version's files and folders, and a data folder of plain files beside it, named like the file
// without its extension. A catalog may list files that only an older version's data folder holds.
//
// The merge, in order; each step runs only when the one before it succeeded:
//   1. decide whether the newest version of the range needs anything from older versions at all;
//   2. build the chain of versions whose data folders can supply it, newest first, and find out
//      whether hard links can be made;
//   3. move every version that the merge will touch away and back, and count its items;
//   4. bring every catalogued file that the newest data folder lacks into it, by hard link or by
//      copy, each target listed in "file.r" before it is made; do the same for every differential
//      version after the range whose full version the merge deletes, from that full version;
//      make sure that no later version lists a file whose only copy goes with the range;
//      then give the newest version its new name and patch both copies of its header;
//   5. delete the older versions of the range. From here on the merge has succeeded: a failure
//      only leaves an older version behind.
// After a failure while files are brought in or the newest version is renamed, the work folder
// keeps "file.r" and "file.c" (the number of files brought in), from which the undo removes
// exactly those files. Before each change the merge records it (TorvelRecord.h), so that a
// recovery in another process can finish or undo a merge whose process died.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "Fenwock/TorvelFenwockLib/TorvelMoves.h"
#include "Fenwock/TorvelFenwockLib/TorvelRecord.h"
#include "Fenwock/TorvelFenwockLib/TorvelSiblings.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Include/DirHelper.h"
#include "Interfaces/Brondel.h"

namespace fenwock {

class CTorvelFenwock : public IDeleteProgress {
 public:
  // Progress units of one file or folder when every byte of a copy counts.
  static constexpr uint64_t kCopyItemWeight = 102400;

  // Loads the storage sibling and finds the work folder; without the sibling every call fails.
  CTorvelFenwock();
  CTorvelFenwock(const CTorvelFenwock&) = delete;
  CTorvelFenwock& operator=(const CTorvelFenwock&) = delete;
  virtual ~CTorvelFenwock();

  Result MergeImgList(const QX_FENWOCK_INFO_SAVE& task);
  Result RecoverMerge();

  // Counts each entry of an older version as deleted; the walk always goes on.
  Result OnDeleteProgress(const WString& path, bool bFolder, Result result) override;

 private:
  // Called for every item of a catalog walk, folders before what they hold.
  using ItemVisitor = std::function<Result(const WString& catalogPath, WStringView name,
                                           const _tagTorvelItemInfo& info)>;
  using FolderQueue = std::deque<std::pair<WString, uint64_t>>;  // catalog path, item id

  void Init();
  Result MergeInWorkDir(const QX_FENWOCK_INFO_SAVE& task);
  Result RunMerge();
  Result DeleteWorkDir() const;
  WString WorkFile(WStringView name) const { return m_strWorkDir + u'\\' + WString(name); }
  CTorvelRecord Record() const { return CTorvelRecord(m_strWorkDir); }

  // The chain.
  Result CheckNewestSelfContained();
  Result BuildMergeChain();
  bool TestHardLinkSupport();
  Result ListMovedVersions();
  Result PrepareMerge();
  Result CountAllItems();

  // The catalogs.
  Result CountImageItems(const _tagImgListItem& record, _tagTorvelItemCounts& counts);
  Result OpenCatalog(WStringView imgPath, _tagTorvelImageHeader* pHeader);
  Result CheckImageHeader(const _tagTorvelImageHeader& header, size_t nRead) const;
  Result CountCatalogItems(_tagTorvelItemCounts& counts);
  Result ReadDataStoreSummary(_tagTorvelItemCounts& counts);
  Result GetItemInfo(uint64_t u64ItemId, _tagTorvelItemInfo& info);
  Result WalkCatalog(const ItemVisitor& visit);
  Result WalkCatalogLevel(const WString* pParentPath, uint64_t u64ParentId, FolderQueue& folders,
                          const ItemVisitor& visit);
  void CloseImage();

  // Consolidation. The data folders are the one to fill, then those that may supply it.
  Result ConsolidateNewest();
  Result ConsolidateCatalog();
  Result ConsolidateWalk(std::span<const WString> dataDirs);
  Result ConsolidateItem(const WString& catalogPath, WStringView name,
                         const _tagTorvelItemInfo& info, std::span<const WString> dataDirs);
  Result ConsolidateFile(const WString& catalogPath, const _tagTorvelItemInfo& info,
                         std::span<const WString> dataDirs);
  Result FillDependentDifferentials();
  Result FillFromBase(const _tagImgListItem& record, const WString& baseDataDir);
  Result CheckLaterVersionsKeepTheirFiles();
  Result CheckFileKept(const WString& catalogPath, const WString& own,
                       std::span<const WString> kept, std::span<const WString> going);
  Result CheckNoLinkBelow(const WString& dataDir, WStringView relative);
  Result BringInListed();
  Result CloseListAndCount();
  Result LinkOrCopyFile(const WString& source, const WString& target);
  Result CopyFile(const WString& source, const WString& target);
  Result CopyFileData(platform::File& source, platform::File& copy);
  static WString MakeDataRelativePath(WStringView catalogPath);
  Result WriteLinkedCount() const { return WriteCountFile(m_u64LinkedCount); }
  Result WriteCountFile(uint64_t u64Count) const;

  // The newest version's new name, and the older versions.
  Result RenameNewestImage();
  Result ReadPatchedHeaders(TorvelNewestRename& rename) const;
  Result MoveAndPatchNewest(const MovedImage& image, const TorvelNewestRename& rename);
  Result PatchNewestHeaders(const TorvelNewestRename& rename);
  Result DeleteMergedImages();
  Result DeleteImage(const _tagImgListItem& record);
  Result DeleteVersion(const WString& file);

  // The undo, or the finish of a merge whose older versions were already going.
  Result CheckRecord(const TorvelMergeRecord& record) const;
  Result RecoverByRecord(bool& bKeepWorkDir);
  Result RestoreNewest(const TorvelNewestRename& rename);
  Result ReadLinkedCount();
  Result UndoConsolidation();
  bool UndoListedFiles(std::span<const char16_t> paths);

  void AddProgress(uint64_t u64Units) const {
    AddMergeProgress(u64Units, static_cast<ProgressPart>(m_nProgressPart));
  }
  const QX_FENWOCK_RUN_STATE& Run() const { return m_TaskInfo.run; }

  CStorageHolder m_spStorage;
  CHobrinHolder m_spHobrin;
  QX_FENWOCK_INFO_SAVE m_TaskInfo{};
  bool m_bNewestSelfContained = false;
  WString m_strWorkDir;
  std::vector<WString> m_vecChainImages;               // newest first, with the long-path prefix
  std::vector<WString> m_vecChainDataDirs;             // of the same versions
  std::vector<TorvelMovedVersion> m_vecMovedVersions;  // newest first
  // For each data folder, the folders of the file that the walk found free of links last.
  std::map<WString, WString> m_linkFreeFolders;
  std::vector<_tagTorvelItemCounts> m_vecItemCounts;  // by image-list index
  bool m_bHardLink = false;
  uint64_t m_u64ItemWeight = 1;
  int32_t m_nProgressPart = static_cast<int32_t>(ProgressPart::Data);
  uint64_t m_u64FilesLeft = 0;
  uint64_t m_u64DirsLeft = 0;
  uint64_t m_u64BytesLeft = 0;
  CCompressedFile m_ListFile;  // "file.r"
  uint64_t m_u64LinkedCount = 0;
  // Listed in "file.r" since its last commit, and to be brought in once the list is on the disk.
  struct ListedTarget {
    WString source;
    WString target;
  };
  std::vector<ListedTarget> m_listedTargets;
  size_t m_nListedBytes = 0;
  std::vector<uint8_t> m_copyBuffer;  // allocated with the first copy
};

// The kind of a version, by the bits of its image type word: neither bit is a full version.
inline constexpr uint32_t kIncrementalBit = 0x4000;
inline constexpr uint32_t kDifferentialBit = 0x8000;
inline constexpr uint32_t kKindBits = kIncrementalBit | kDifferentialBit;
inline constexpr size_t kExtensionLength = 4;  // ".tvd"

inline uint32_t TypeWord(const _tagImgListItem& record) {
  return static_cast<uint32_t>(record.nImgType);
}
inline bool IsFullWord(uint32_t nType) { return (nType & kKindBits) == 0; }

// The files of the work folder.
inline constexpr WStringView kListFileName = u"file.r";
inline constexpr WStringView kCountFileName = u"file.c";
inline constexpr WStringView kTempFileName = u"file.t";
inline constexpr WStringView kHardLinkProbeSuffix = u".hl";  // of the link made to "file.t"

}  // namespace fenwock
