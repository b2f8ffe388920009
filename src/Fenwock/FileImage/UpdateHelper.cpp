/*
 * Renumbers the later versions of the chain, one version at a time from oldest to newest.
 * UpdateVersion has the last file updated first, because that step rebuilds the block list and so
 * sets m_nNewVersion and m_nLastBlockIndex, which the headers of the other files need. Shift,
 * count change and base numbers pass from one version to the next through the shared merge state,
 * so the order of versions matters and the first failure ends the run.
 */
#include "Fenwock/FileImage/UpdateHelper.h"

#include <algorithm>

#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"
#include "Utility/Log.h"

namespace fenwock {

Result CFileFenwockUpdateHelper::UpdateImages(IndexRange range, bool bSameList) {
  if (GetImgList().empty() || range.nLast >= GetImgList().size()) return Fail(Kind::InvalidData);
  for (const VersionFiles& files : GetImgListHelper().GroupByVersion(range)) {
    QX_TRY(UpdateVersion(files.last, files.earlier, bSameList));
  }
  return kOk;
}

Result CFileFenwockUpdateHelper::UpdateVersion(const _tagImgListItem& last,
                                               const std::vector<_tagImgListItem>& earlier,
                                               bool bSameList) {
  const WString path = last.szPath.Str();
  QX_TRY(Logged(m_state.storage.PrepareImgFile(path)));
  // These values are copied before the last file is updated, since that update may set a new shift
  // for the next version while this version's other files still need the old one.
  m_version = {};
  m_version.bFull = IsFull(last.nImgType);
  m_version.s64Shift = GetDataOffsetShift();
  // Data that moves up has to take its table along.
  m_version.bJournalled = bSameList || m_version.s64Shift > 0;
  m_version.nCountDelta = GetImgCountDelta();
  m_version.nBaseNo =
      last.nImgType == ImgType::Differential ? GetDiffImgBaseNo() : GetIncrImgBaseNo();
  // Emptied so that it names only files that this version's update adds.
  GetRewrittenImgNameList().clear();

  uint32_t nCountDelta = 0;
  QX_TRY(m_version.bJournalled ? UpdateSameListImage(last, nCountDelta)
                               : UpdateDiffrentListImage(last, nCountDelta));
  const ProgressPart part = bSameList ? ProgressPart::SameList : ProgressPart::DiffrentList;
  const auto units = [&](const _tagImgListItem& item) {
    return bSameList ? item.u64SizeUnits >> 18 : 128;
  };
  AddMergeProgress(units(last), part);

  const auto updateHeader = [&](const WString& file) {
    return bSameList ? UpdateSameListHeader(file) : UpdateDiffrentListHeader(file);
  };
  const uint32_t nLastIndex = m_nLastBlockIndex;
  const std::vector<_tagImgNameInfo> added = GetRewrittenImgNameList();
  // ApplyHeader takes the block index from m_nLastBlockIndex, so it is wound back and counted up
  // again. With last index 9, two earlier files and one added, the earlier ones get 6 and 7, the
  // added one 8, and 9 is put back at the end.
  m_nLastBlockIndex -= static_cast<uint32_t>(earlier.size() + added.size());
  for (const _tagImgListItem& item : earlier) {
    QX_TRY(updateHeader(item.szPath.Str()));
    ++m_nLastBlockIndex;
    AddMergeProgress(units(item), part);
  }
  for (const _tagImgNameInfo& file : added) {
    QX_TRY(updateHeader(file.szPath.Str()));
    ++m_nLastBlockIndex;
  }
  m_nLastBlockIndex = nLastIndex;
  // The next version builds on this one; all files of this one had the old numbers.
  SetIncrImgBaseNo(nLastIndex);
  // A full image becomes the base of later differential images as well as of incremental ones.
  if (m_version.bFull) SetDiffImgBaseNo(nLastIndex);
  SetImgCountDelta(nCountDelta);
  return kOk;
}

Result CFileFenwockUpdateHelper::ApplyHeader(FbImageHeader& header) const {
  header.nVersion = m_nNewVersion;
  header.nBlockIndex = m_nLastBlockIndex;
  // The count change is unsigned and a decrease wraps: 5 - 7 is carried as 4,294,967,294, and
  // adding that to 7 gives 5.
  header.nFileNo += m_version.nCountDelta;
  if (m_version.bJournalled) {
    if (header.s64LogicalStart + m_version.s64Shift < 0) return Fail(Kind::InvalidData);
    header.s64LogicalStart += m_version.s64Shift;
  }
  if (!m_version.bFull) header.nBaseNo = m_version.nBaseNo;
  // Sealed last, after every field has its new value.
  SealHeader(header);
  return kOk;
}

Result CFileFenwockUpdateHelper::UpdateHeader(CFileFenwockUpdaterBase& updater,
                                              const WString& path) {
  // The steps sit in a lambda so that the updater is closed on failure too.
  const Result result = [&]() -> Result {
    QX_TRY(updater.Open(path, false));
    QX_TRY(ApplyHeader(updater.Manager().CurrentBlock()->Header()));
    return updater.WriteHeader();
  }();
  updater.Close();
  return result;
}

Result CFileFenwockUpdateHelper::UpdateBlockLists(CFbImageBlockManager& manager,
                                                  uint32_t nVersion) {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  FbBlockList& blocks = manager.GetBlockList();
  // Drops the merged versions and the later ones before this version, whose old numbers no longer
  // hold. With versions 2 to 4 merged and nVersion 7, blocks of 2 to 6 go while 1 and 7 stay; the
  // maps bring the others back under their new numbers.
  std::erase_if(blocks, [&](const CRefHolder<CFbImageBlock>& block) {
    const uint32_t n = block->Descriptor().nVersion;
    return (n >= run.nOrgBeginVersion && n <= run.nEndVersion) ||
           (n > run.nEndVersion && n < nVersion);
  });
  for (CRefHolder<CFbImageBlock>& block : blocks) {
    _tagImgBlockIndex& descriptor = block->Descriptor();
    if (descriptor.nVersion != nVersion) continue;
    descriptor.nFileNo += m_version.nCountDelta;
    if (!m_version.bJournalled) continue;
    if (descriptor.s64LogicalStart + m_version.s64Shift < 0) return Fail(Kind::InvalidData);
    descriptor.s64LogicalStart += m_version.s64Shift;
  }
  // Blocks are matched by new file number, so this version's own had to be moved first. Where both
  // maps hold a number, newBlocks wins by coming second.
  QX_TRY(MergeBlockLists(manager, m_state.maps.renumberedBlocks));
  QX_TRY(MergeBlockLists(manager, m_state.maps.newBlocks));
  std::ranges::stable_sort(blocks, {}, [](const CRefHolder<CFbImageBlock>& block) {
    return block->Descriptor().nFileNo;
  });
  return RenumberBlocks(manager, nVersion);
}

Result CFileFenwockUpdateHelper::MergeBlockLists(CFbImageBlockManager& manager,
                                                 const BlockRecordMap& map) {
  FbBlockList& blocks = manager.GetBlockList();
  for (const auto& [nKey, record] : map) {
    const uint32_t nFileNo = nKey;
    const auto found = std::ranges::find_if(blocks, [&](const CRefHolder<CFbImageBlock>& block) {
      return block->Descriptor().nFileNo == nFileNo;
    });
    if (found != blocks.end()) {
      (*found)->Descriptor() = record;
      continue;
    }
    CRefHolder<CFbImageBlock> block = manager.MakeBlock(manager.GetHeader(), record);
    if (!block) return Fail(Kind::General);
    // Appended out of order; UpdateBlockLists sorts afterwards.
    blocks.push_back(block);
  }
  return kOk;
}

Result CFileFenwockUpdateHelper::RenumberBlocks(CFbImageBlockManager& manager, uint32_t nVersion) {
  FbBlockList& blocks = manager.GetBlockList();
  if (blocks.empty()) return Fail(Kind::InvalidData);
  m_nLastBlockIndex = static_cast<uint32_t>(blocks.size() - 1);
  uint32_t nOwn = 0;
  for (const CRefHolder<CFbImageBlock>& block : blocks) {
    const uint32_t n = block->Descriptor().nVersion;
    if (n > nVersion) break;
    // The last lower version in file order decides the new number, so the list has to be sorted by
    // now.
    if (n < nVersion) m_nNewVersion = n + 1;
    nOwn += n == nVersion;
  }
  // Fails when all blocks are this version's own, as there is then no lower version to count on
  // from.
  if (nOwn > m_nLastBlockIndex) return Fail(Kind::InvalidData);
  // The version's own blocks take the last indexes. For versions 1, 2, 2, 7, 7 and nVersion 7, the
  // new version is 3 and its blocks get indexes 3 and 4. A second call with nVersion 3 gives the
  // same numbers, which lets Totals repeat this once the list has grown.
  auto nNext = static_cast<uint32_t>(blocks.size() - nOwn);
  for (CRefHolder<CFbImageBlock>& block : blocks) {
    _tagImgBlockIndex& descriptor = block->Descriptor();
    if (descriptor.nVersion != nVersion) continue;
    descriptor.nVersion = m_nNewVersion;
    descriptor.nBlockIndex = nNext++;
    // Kept for the versions that follow, whose block lists take these records in through
    // MergeBlockLists.
    m_state.maps.renumberedBlocks[descriptor.nFileNo] = descriptor;
  }
  return kOk;
}

}  // namespace fenwock
