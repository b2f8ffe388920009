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

#include "Fenwock/FileImage/MergeState.h"
#include "Fenwock/mergecommonlib/ImgList.h"

namespace fenwock {

class CFileFenwockUpdateHelper {
 public:
  explicit CFileFenwockUpdateHelper(CFileMergeState& state) : m_state(state) {}

  Result UpdateSameList(IndexRange range) { return UpdateImages(range, true); }
  Result UpdateDiffrentList(IndexRange range) { return UpdateImages(range, false); }

 private:
  // What one version's files share.
  struct VersionUpdate {
    bool bFull = false;
    bool bJournalled = false;
    int64_t s64Shift = 0;
    uint32_t nCountDelta = 0;
    uint32_t nBaseNo = 0;
  };

  Result UpdateImages(IndexRange range, bool bSameList);
  Result UpdateVersion(const _tagImgListItem& last, const std::vector<_tagImgListItem>& earlier,
                       bool bSameList);
  Result UpdateSameListImage(const _tagImgListItem& item, uint32_t& nCountDelta);
  Result UpdateDiffrentListImage(const _tagImgListItem& item, uint32_t& nCountDelta);
  Result UpdateHeaderOnly(const WString& path);
  Result ApplyHeader(FbImageHeader& header) const;
  Result OpenForUpdate(CFbImageBlockManager& manager, const WString& path, bool bPassword);
  Result UpdateBlockLists(CFbImageBlockManager& manager, uint32_t nVersion);
  Result MergeBlockLists(CFbImageBlockManager& manager, const BlockRecordMap& map);
  Result RenumberBlocks(CFbImageBlockManager& manager, uint32_t nVersion);
  Result RemapDataIndexCheck(CQxFileEx& table);
  Result Totals(CFbImageBlockManager& manager, int64_t s64OldSize, uint32_t nImgNo,
                uint32_t& nCountDelta);

  CFileMergeState& m_state;
  VersionUpdate m_version;
  uint32_t m_nLastBlockIndex = 0;
  uint32_t m_nNewVersion = 0;
};

}  // namespace fenwock
