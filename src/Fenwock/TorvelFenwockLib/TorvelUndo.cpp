// The undo of a failed merge: every target that the consolidation listed in "file.r" is deleted
// again, which leaves the newest data folder as it was, since only files that it lacked were
// listed. The work folder goes in every case, so an undo is never repeated.

#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {

Result CTorvelFenwock::RecoverMerge() {
  ReportRecoveryBeginStep();
  // Without a work folder nothing can be known about what the merge brought in.
  Result result = MakeResult(Kind::General);
  if (!m_strWorkDir.empty()) {
    result = UndoConsolidation();
    Ignore(m_ListFile.Close());
    Ignore(DeleteWorkDir());
  }
  ReportRecoveryEnd(result);
  return result;
}

Result CTorvelFenwock::ReadLinkedCount() {
  platform::File file = NETPATHACCESS::CreateFile(WorkFile(kCountFileName), {});
  if (!file) return FailWithLastError(Kind::OpenFailed);
  const std::optional<size_t> nRead = file.Read(WritableBytesOf(m_u64LinkedCount));
  if (nRead != sizeof(m_u64LinkedCount)) return FailWithLastError(Kind::ReadFailed);
  return kOk;
}

// The shown percentage goes on from where the failed merge left it.
Result CTorvelFenwock::UndoConsolidation() {
  if (Failed(ReadLinkedCount()) || m_u64LinkedCount == 0) return kOk;

  _tagProgressInfo progress{};
  if (!GetMergeProgress(progress)) return FailWithLastError(Kind::BadState);
  m_u64ItemWeight = kCopyItemWeight;
  uint64_t u64Percent = std::min<uint64_t>(progress.nPercent, 100);
  if (u64Percent < 3) u64Percent = 2;
  const uint64_t u64Total = m_u64LinkedCount * 100 * kCopyItemWeight / u64Percent;
  SetMergeProgressTotal(u64Total);
  SetMergeProgressDone(u64Percent * u64Total / 100);

  QX_TRY(m_ListFile.Open(WorkFile(kListFileName)));
  std::vector<char16_t> block(CCompressedFile::kMaxBlockData / sizeof(char16_t));
  for (;;) {
    auto nLength = static_cast<uint32_t>(block.size() * sizeof(char16_t));
    QX_TRY(m_ListFile.Read(block.data(), nLength));
    if (nLength == 0) return kOk;
    const size_t nChars = nLength / sizeof(char16_t);
    if (nLength % sizeof(char16_t) != 0 || block[nChars - 1] != u'\0') {
      return FailWithLastError(Kind::InvalidData);
    }
    UndoListedFiles(std::span(block).first(nChars));
  }
}

// A run of zero-terminated paths; a file that is not there counts as deleted.
void CTorvelFenwock::UndoListedFiles(std::span<const char16_t> paths) {
  for (size_t nStart = 0; nStart < paths.size();) {
    const WStringView path(&paths[nStart]);
    Ignore(DirHelper::DeleteFileEx(path));
    AddMergeProgress(kCopyItemWeight, ProgressPart::Unbounded);
    nStart += path.size() + 1;
  }
}

}  // namespace fenwock
