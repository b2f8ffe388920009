/*
 * Hands each later version of the chain to one of two updaters and keeps the numbering state they
 * share. The first range to run fills in the starting version, parents and number shift; a later
 * range continues from that state, so the ranges must come in chain order. The two static helpers
 * work on one image: its dictionary offsets and its rename records.
 */
#include "Fenwock/Database/DBUpdateHelper.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/DataFactory.h"
#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "ExchangeBackup/ImageProc/Stores.h"
#include "Fenwock/Database/DBOldImage.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/Progress.h"

namespace fenwock {
namespace {

constexpr uint64_t kDiffrentListUnit = 128;

}  // namespace

Result CDBFenwockUpdateHelper::RemapAttDicOffsets(DBMergeState& state, CYmStore& dictionary,
                                                  const CDataFactory& codec, int64_t s64OwnStart,
                                                  bool& bChanged, int64_t& s64OwnDataEnd) {
  return ForEachDictionaryEntry(dictionary, state.buffer, true, [&](_tagDataIndexCheck& entry) {
    // The entry is packed: its offset is taken by value, never bound by reference.
    const int64_t s64Offset = entry.s64Offset;
    // An offset beyond any chain is damage, and no sum with a length may overflow.
    if (s64Offset < -kExchMaxLogical || s64Offset > kExchMaxLogical) {
      return ExchFail(Kind::InvalidData);
    }
    // Measured before the entry gets its new offset, since the start of the own volumes is an old
    // offset too. If the codec rounds up to 16, 100 bytes at 5000 end at 5112.
    if (s64Offset >= s64OwnStart) {
      const auto s64End = s64Offset + static_cast<int64_t>(codec.RoundToBlock(entry.nStoredLength));
      s64OwnDataEnd = std::max(s64OwnDataEnd, s64End);
    }
    std::optional<int64_t> mapped;
    QX_TRY(state.MapOffset({entry.nStoredLength, s64Offset}, mapped));
    if (!mapped || *mapped < 0) {
      WriteExchLog(u"[Merge DB]No chunk stays at offset %I64d (range %I64d to %I64d).\n", s64Offset,
                   state.s64RangeStart, state.s64RangeEnd);
      return ExchFail(Kind::InvalidData);
    }
    // The flag is only ever set, so one moved entry is enough to report a change.
    bChanged |= *mapped != s64Offset;
    entry.s64Offset = *mapped;
    return kOk;
  });
}

Result CDBFenwockUpdateHelper::RecordRenumberedImg(const OldImage& old, uint32_t nShift) {
  if (nShift == 0) return kOk;
  for (const _tagImgVolumeIndex& record : old.own) {
    if (!AddRenameRecord({record.nFileNo, record.nFileNo + nShift})) {
      return ExchFail(Kind::CreationFailed);
    }
  }
  return kOk;
}

Result CDBFenwockUpdateHelper::UpdateRange(IndexRange range, bool bSameList) {
  if (!m_state.bUpdateStarted) {
    m_state.bUpdateStarted = true;
    m_state.nNextVersion = GetMergeInfo().run.nOrgBeginVersion + 1;
    m_state.nIncrParent = static_cast<int32_t>(GetIncrImgBaseNo());
    m_state.nDiffParent = static_cast<int32_t>(GetDiffImgBaseNo());
    m_state.nImgNoShift = GetImgCountDelta();
  }
  const std::vector<VersionFiles> versions = GetImgListHelper().GroupByVersion(range);
  // An empty same list is normal; an empty different list is an error.
  if (versions.empty() && !bSameList) return ExchFail(Kind::InvalidData);
  for (const VersionFiles& files : versions) {
    QX_TRY(CheckStop());
    QX_TRY(bSameList ? m_sameList.UpdateImg(files) : m_diffrentList.UpdateImg(files));
    // In the units of the plan: a same-list file weighs its size, a different-list file 128.
    uint64_t u64Units = 0;
    for (const _tagImgListItem& item : files.earlier) {
      // Each file is shifted by itself: two files of 200000 units add 0, although their sum of
      // 400000 would give 1.
      u64Units += bSameList ? item.u64SizeUnits >> 18 : kDiffrentListUnit;
    }
    u64Units += bSameList ? files.last.u64SizeUnits >> 18 : kDiffrentListUnit;
    AddMergeProgress(u64Units, bSameList ? ProgressPart::SameList : ProgressPart::DiffrentList);
  }
  return kOk;
}

}  // namespace fenwock
