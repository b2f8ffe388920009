// Before anything changes: whether the newest version needs older ones, which versions can supply
// it, whether hard links work, whether every version can be moved, and how much work there is.

#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/InPlaceChanges.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
// Full, or differential with no full version from the effective begin up to below the end.
Result CTorvelFenwock::CheckNewestSelfContained() {
  if (GetImgList().empty()) return FailWithLastError(Kind::InvalidData);
  m_bNewestSelfContained = false;
  for (const _tagImgListItem& record : GetImgList()) {
    if (record.nVersion > Run().nEndVersion) continue;
    if (record.nVersion < Run().nBeginVersion) break;
    const uint32_t nType = TypeWord(record);
    if (record.nVersion == Run().nEndVersion) {
      if (IsFullWord(nType)) {
        m_bNewestSelfContained = true;
        break;
      }
      if (nType == kDifferentialBit) m_bNewestSelfContained = true;
    } else if (IsFullWord(nType)) {
      m_bNewestSelfContained = false;
      break;
    }
  }
  return kOk;
}

// Newest first: after an incremental version every kind may follow, after a differential one only
// the full version it rests on, and after a full one nothing.
Result CTorvelFenwock::BuildMergeChain() {
  if (m_bNewestSelfContained) return kOk;
  if (GetImgList().empty()) return FailWithLastError(Kind::InvalidData);

  bool bFullAccepted = true, bIncrementalAccepted = true, bDifferentialAccepted = true;
  for (const _tagImgListItem& record : GetImgList()) {
    if (record.nVersion > Run().nEndVersion) continue;
    if (record.nVersion < Run().nBeginVersion) break;
    const uint32_t nKind = TypeWord(record) & kKindBits;
    const bool bAccepted = nKind == 0                  ? bFullAccepted
                           : nKind == kIncrementalBit  ? bIncrementalAccepted
                           : nKind == kDifferentialBit ? bDifferentialAccepted
                                                       : false;
    if (!bAccepted) continue;

    const WStringView path = record.szPath.View();
    if (path.size() <= kExtensionLength) return FailWithLastError(Kind::NotAnImage);
    m_vecChainImages.push_back(DirHelper::AddLongPathPrefix(path));
    m_vecChainDataDirs.push_back(
        DirHelper::AddLongPathPrefix(path.substr(0, path.size() - kExtensionLength)));
    LogNote(u"Merge image file: %s", m_vecChainImages.back());

    if (nKind != kIncrementalBit) bIncrementalAccepted = bDifferentialAccepted = false;
    if (nKind == 0) break;
  }
  if (m_vecChainImages.size() < 2) return FailWithLastError(Kind::InvalidArgument);
  m_bHardLink = TestHardLinkSupport();
  if (!m_bHardLink) m_u64ItemWeight = kCopyItemWeight;
  return kOk;
}

// The probe file stays in the work folder.
bool CTorvelFenwock::TestHardLinkSupport() {
  const WString probe = WorkFile(kTempFileName);
  platform::File file = NETPATHACCESS::CreateFile(
      probe,
      {.access = platform::Access::Write, .disposition = platform::Disposition::CreateAlways});
  if (!file) {
    LogFailure(u"CreateFile(%s) failed! err: %d", probe, platform::LastError());
    LogFailure(u"CreateHardLink is not supported!");
    return false;
  }
  static_cast<void>(file.Close());
  const WString link = probe + WString(kHardLinkProbeSuffix);
  if (!NETPATHACCESS::CreateHardLink(link, probe)) {
    LogFailure(u"CreateHardLink(%s, %s) failed! err: %d", link, probe, platform::LastError());
    LogFailure(u"CreateHardLink is not supported!");
    return false;
  }
  Ignore(DirHelper::DeleteFileEx(link));
  LogNote(u"CreateHardLink is supported!");
  return true;
}

// Every version that the merge moves, newest first: each of the range, but the newest one when it
// needs nothing, which stays as it is.
Result CTorvelFenwock::ListMovedVersions() {
  if (GetImgList().empty()) return FailWithLastError(Kind::InvalidData);
  m_vecMovedVersions.clear();
  for (const _tagImgListItem& record : GetImgList()) {
    if (record.szPath.View().size() <= kExtensionLength) {
      return FailWithLastError(Kind::NotAnImage);
    }
    if (record.nVersion > Run().nEndVersion) continue;
    if (record.nVersion < Run().nOrgBeginVersion) break;
    if (record.nVersion == Run().nEndVersion && m_bNewestSelfContained) continue;
    m_vecMovedVersions.push_back(
        {DirHelper::AddLongPathPrefix(record.szPath.View()), record.nVersion < Run().nEndVersion});
  }
  return kOk;
}

Result CTorvelFenwock::PrepareMerge() {
  if (GetImgList().empty()) return FailWithLastError(Kind::InvalidData);
  // The newest version's file is patched in place once it has its new name.
  if (!m_bNewestSelfContained && !m_vecChainImages.empty()) {
    QX_TRY(CheckChangeableInPlace(m_vecChainImages.front()));
  }
  for (const TorvelMovedVersion& version : m_vecMovedVersions) {
    QX_TRY(TestMoveImage(version.file));
  }
  return CountAllItems();
}

// The progress has three shares: the consolidation, the deletion of the versions from the
// effective begin on, and that of the versions older than that.
Result CTorvelFenwock::CountAllItems() {
  uint64_t u64Consolidate = 0, u64DeleteMerged = 0, u64DeleteOlder = 0;
  for (const _tagImgListItem& record : GetImgList()) {
    if (IsStop()) return FailWithLastError(Kind::Stopped);
    m_vecItemCounts.push_back({});
    if (record.nVersion > Run().nEndVersion) continue;
    if (record.nVersion < Run().nOrgBeginVersion) break;

    _tagTorvelItemCounts& counts = m_vecItemCounts.back();
    if (record.nVersion < Run().nEndVersion) {
      QX_TRY(CountImageItems(record, counts));
      const uint64_t u64Units = (counts.u64Files + counts.u64Folders) * m_u64ItemWeight;
      (record.nVersion < Run().nBeginVersion ? u64DeleteOlder : u64DeleteMerged) += u64Units;
    } else if (!m_bNewestSelfContained) {
      QX_TRY(CountImageItems(record, counts));
      u64Consolidate = m_bHardLink ? (counts.u64Files + counts.u64Folders) * m_u64ItemWeight
                                   : counts.u64Folders * m_u64ItemWeight + counts.u64Bytes;
    }
  }
  for (uint64_t* pShare : {&u64Consolidate, &u64DeleteMerged, &u64DeleteOlder}) {
    *pShare = std::max<uint64_t>(*pShare, 1);
  }
  SetMergeProgressTotal(u64Consolidate + u64DeleteMerged + u64DeleteOlder);
  SetMergeProgressParts(u64Consolidate, u64DeleteMerged, u64DeleteOlder);
  return kOk;
}

}  // namespace fenwock
