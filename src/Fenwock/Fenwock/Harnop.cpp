// Disk images are merged whole by the disk-image merger; the front only names the range.
#include "Fenwock/Fenwock/CFenwock.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

DiskMergeType DiskMergeTypeOf(MergeType type) {
  switch (type) {
    case MergeType::Full: return DiskMergeType::Full;
    case MergeType::Differential: return DiskMergeType::Differential;
    case MergeType::Incremental:
      switch (GetLastRangeRecord().nImgType) {
        case ImgType::Differential: return DiskMergeType::Differential;
        case ImgType::Incremental: return DiskMergeType::Incremental;
        case ImgType::Full: break;
      }
      break;
  }
  return DiskMergeType::Unknown;
}

}  // namespace

Result CFenwock::MergeBySibling(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type) {
  if (!m_spHarnop || GetImgList().empty()) return Fail(Kind::General);

  const WString oldestPath = GetImgList().back().szPath.Str();
  QX_TRY(m_spHarnop->Merge(oldestPath.c_str(), GetMergeInfo().param.szImgPassword.sz,
                           DiskMergeTypeOf(type), nBeginVersion, nEndVersion));
  return m_spHarnop->CompleteMerge();
}

}  // namespace fenwock
