/*
 * Picks the event number for a merge's log entry and writes the entry through ITessik.
 * WriteUserLog runs one whole cycle on the shared CUserLog: Init opens the log and fills the
 * fields known beforehand, Write adds text and result, and Release closes it. The result also
 * selects the text template, into which the two paths are filled.
 */
#include "Fenwock/mergecommonlib/UserLog.h"

#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {
namespace {

struct Events {
  ImageKind kind;
  uint32_t nFull, nIncremental, nDifferential;
};

constexpr Events kEvents[] = {
    {ImageKind::File, 3, 4, 52},       {ImageKind::Disk, 5, 6, 53},
    {ImageKind::Exchange, 61, 62, 63}, {ImageKind::ExchangeAlt, 73, 74, 75},
    {ImageKind::Email, 77, 78, 79},    {ImageKind::Sql, 147, 148, 149},
};

constexpr LanguageText kSuccessText{u"LOG_QX_FENWOCK_COTENT_OK",
                                    u"Merge backup images from %s to %s successfully."};
constexpr LanguageText kFailureText{u"LOG_QX_FENWOCK_COTENT_FAIL",
                                    u"Failed to merge backup images from %s to %s."};

void WriteMergeUserLog(WStringView beginPath, WStringView endPath, Result result) {
  const WString text = (Failed(result) ? kFailureText : kSuccessText).Read();
  Instance<CUserLog>().Write(1, 1, result, FillInPaths(text, beginPath, endPath));
}

}  // namespace

uint32_t GetUserLogType(ImageKind kind, ImgType newestType) {
  for (const Events& events : kEvents) {
    if (events.kind != kind) continue;
    if (IsFull(newestType)) return events.nFull;
    // Whatever is neither full nor incremental counts as differential: ImageKind::Disk gives 5, 6
    // or 53.
    return newestType == ImgType::Incremental ? events.nIncremental : events.nDifferential;
  }
  return kGeneralMergeEvent;
}

bool CUserLog::Init(const QX_FENWOCK_INFO_SAVE& task, WStringView name, uint32_t nEventId) {
  m_spTessik = LoadSibling<ITessik>();
  if (!m_spTessik || m_spTessik->Open(ITessik::kOpenForWriting) != kOk) {
    // Empties the holder, so that a Write after a failed Init returns false instead of using a log
    // that is not open.
    Release();
    return false;
  }
  m_record.nEventId = nEventId;
  m_record.nSourceId = kFenwockSourceId;
  m_record.taskId = task.param.taskId;
  // A long name is cut to fit, whereas Write refuses a text that is too long.
  m_record.szTaskName.AssignTruncated(name);
  return true;
}

bool CUserLog::Write(uint32_t nType, uint32_t nLevel, Result result, WStringView text) {
  if (!m_spTessik || !m_record.szText.Assign(text)) return false;
  m_record.nType = nType;
  m_record.nLevel = nLevel;
  m_record.nResult = result;
  return m_spTessik->Write(&m_record) == kOk;
}

void CUserLog::Release() {
  if (m_spTessik) Ignore(m_spTessik->Close());
  m_spTessik.reset();
}

// The shared CUserLog keeps a single record and has no lock, so calls must not overlap. Only a
// failed Init is reported; the outcome of the write itself does not reach the caller.
Result WriteUserLog(uint32_t nEventId, WStringView beginPath, WStringView endPath, Result result) {
  const QX_FENWOCK_INFO_SAVE& task = GetMergeInfo();
  const WStringView taskName = task.param.szTaskName.View();
  auto& userLog = Instance<CUserLog>();
  if (!userLog.Init(task, taskName.empty() ? task.BackupName() : taskName, nEventId)) {
    return MakeResult(Kind::General);
  }
  WriteMergeUserLog(beginPath, endPath, result);
  userLog.Release();
  return kOk;
}

WString FillInPaths(WString text, WStringView beginPath, WStringView endPath) {
  constexpr WStringView kMark = u"%s";
  size_t nAt = 0;
  for (const WStringView path : {beginPath, endPath}) {
    nAt = text.find(kMark, nAt);
    if (nAt == WString::npos) break;
    text.replace(nAt, kMark.size(), path);
    // Going on behind the inserted path leaves a "%s" within it alone: "from %s to %s" with D:\%s
    // and E:\b becomes "from D:\%s to E:\b".
    nAt += path.size();
  }
  return text;
}

}  // namespace fenwock
