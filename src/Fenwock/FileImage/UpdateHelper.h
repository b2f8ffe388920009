// The second and third phases: the later images of the chain are made to follow the new image.
//
// An image whose data moves (every image of the same list, and an image of the different list
// when the data after the merged range moves up) is rewritten under journals: its streams, its
// stream descriptors and its last header are saved first, then its data-index-check table is
// remapped and written back, its file index follows it, and a new trailer ends it. An image of the
// different list whose data stays in place only gets a new trailer, with its old one saved.
// The earlier files of a version only get new headers.
#pragma once

#include <vector>

#include "Fenwock/FileImage/Updaters.h"
#include "Fenwock/mergecommonlib/ImgList.h"

namespace fenwock {

class CFileFenwockUpdateHelper {
 public:
  explicit CFileFenwockUpdateHelper(CFileMergeState& state)
      : m_state(state), m_sameList(state), m_diffrentList(state) {}

  // Each runs over the range from its oldest file to its newest.
  Result UpdateSameList(IndexRange range) { return UpdateSameListImages(range); }
  Result UpdateDiffrentList(IndexRange range) { return UpdateDiffrentListImages(range); }

 private:
  // What one version's files share.
  struct VersionUpdate {
    bool bFull = false;
    bool bJournalled = false;
    int64_t s64Shift = 0;
    uint32_t nCountDelta = 0;
    uint32_t nBaseNo = 0;
  };

  Result UpdateSameListImages(IndexRange range) { return UpdateImages(range, true); }
  Result UpdateDiffrentListImages(IndexRange range) { return UpdateImages(range, false); }
  Result UpdateImages(IndexRange range, bool bSameList);
  Result UpdateVersion(const _tagImgListItem& last, const std::vector<_tagImgListItem>& earlier,
                       bool bSameList);
  Result UpdateSameListImage(const _tagImgListItem& item, uint32_t& nCountDelta);
  Result UpdateDiffrentListImage(const _tagImgListItem& item, uint32_t& nCountDelta);
  // The earlier files of a version, and those that its update added, get new headers only.
  Result UpdateSameListHeader(const WString& path) { return UpdateHeader(m_sameList, path); }
  Result UpdateDiffrentListHeader(const WString& path) {
    return UpdateHeader(m_diffrentList, path);
  }
  Result UpdateHeader(CFileFenwockUpdaterBase& updater, const WString& path);
  Result ApplyHeader(FbImageHeader& header) const;
  Result UpdateBlockLists(CFbImageBlockManager& manager, uint32_t nVersion);
  Result MergeBlockLists(CFbImageBlockManager& manager, const BlockRecordMap& map);
  Result RenumberBlocks(CFbImageBlockManager& manager, uint32_t nVersion);
  Result RemapDataIndexCheck(CQxFileEx& table);
  Result RewriteUnderJournals(CFileFenwockSameListUpdater& updater, const _tagImgListItem& item,
                              uint32_t& nCountDelta);
  Result Totals(CFileFenwockUpdaterBase& updater, int64_t s64OldSize, uint32_t nImgNo,
                uint32_t& nCountDelta);

  CFileMergeState& m_state;
  CFileFenwockSameListUpdater m_sameList;
  CFileFenwockDiffrentListUpdater m_diffrentList;
  VersionUpdate m_version;
  uint32_t m_nLastBlockIndex = 0;
  uint32_t m_nNewVersion = 0;
};

}  // namespace fenwock
