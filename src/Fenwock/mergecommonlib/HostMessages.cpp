#include "Fenwock/mergecommonlib/HostMessages.h"

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Platform/FileSystem.h"
#include "Utility/mod.IniFile/IniFile.h"

namespace fenwock {
namespace {

void Report(const LanguageText& step) {
  if (IsStepReportOn()) SendStepText(step.Read());
}

}  // namespace

bool SetCallBackInfo(HostCallBack pfnCallBack, void* pContext, const _tagSenderInfo& senderInfo) {
  return OrZero<CFenwockInitInfo>([&](CFenwockInitInfo& info) {
    info.pfnCallBack = pfnCallBack;
    info.pContext = pContext;
    info.senderInfo = senderInfo;
    return true;
  });
}

HostCallBack GetCallBackFunc() {
  return OrZero<CFenwockInitInfo>([](auto& info) { return info.pfnCallBack; });
}

void* GetCallBackContext() {
  return OrZero<CFenwockInitInfo>([](auto& info) { return info.pContext; });
}

const _tagSenderInfo& GetSenderInfo() { return Instance<CFenwockInitInfo>().senderInfo; }

int32_t SendHostMessage(CallBackCode code, const _tagCallBackData& payload) {
  if (!IsStepReportOn()) return 0;
  const HostCallBack pfnCallBack = GetCallBackFunc();
  void* pContext = GetCallBackContext();
  if (!pfnCallBack || !pContext) return static_cast<int32_t>(MakeResult(Kind::InvalidArgument));

  const _tagSenderInfo& sender = GetSenderInfo();
  const _tagHostMessage message{.nSenderId = sender.nSenderId,
                                .blockB = sender.blockB,
                                .blockA = sender.blockA,
                                .nCode = code,
                                .payload = payload};
  _tagHostReply reply{};
  const int32_t nAnswer = pfnCallBack(&message, sizeof message, &reply, sizeof reply, pContext);
  return nAnswer != 0 ? nAnswer : static_cast<int32_t>(reply.nAnswer);
}

int32_t SendStepText(WStringView text) {
  _tagCallBackData payload;
  payload.stepText.szText.AssignTruncated(text);
  return SendHostMessage(CallBackCode::StepText, payload);
}

int32_t HostMessageCallback(void* /*pContext*/, CallBackCode code, _tagCallBackData* pPayload) {
  return SendHostMessage(code, pPayload ? *pPayload : _tagCallBackData());
}

WString LanguageText::Read() const { return GetLanguageText(u"Fenwock", szKey, szDefault); }

void ReportMergeBegin() { Report({u"STEP_QX_FENWOCK_BEGIN", u"Start to merge backup image."}); }

void ReportMergeEnd(Result result) {
  if (Failed(result)) return Report({u"STEP_QX_FENWOCK_FAIL", u"Failed to merge backup image."});
  Report({u"STEP_QX_FENWOCK_END", u"Merge backup image complete."});
}

void ReportNothingToMerge() {
  Report({u"STEP_QX_FENWOCK_NO_IMAGE_MERGED", u"No backup versions to be merged."});
}

void ReportMergeStep() { Report({u"STEP_QX_FENWOCK_MERGE", u"Merge selected backup images."}); }
void ReportModifyStep() { Report({u"STEP_QX_FENWOCK_MODIFY", u"Modify related backup images."}); }
void ReportDeleteStep() { Report({u"STEP_QX_FENWOCK_DELETE", u"Delete temporary files."}); }

void ReportRecoveryBeginStep() {
  Report({u"STEP_QX_FENWOCK_RECOVERY_BEGIN", u"Start to recovery merged backup image."});
}

void ReportRecoveryEnd(Result result) {
  if (Failed(result)) {
    return Report({u"STEP_QX_FENWOCK_RECOVERY_FAIL", u"Failed to recovery Merged backup image."});
  }
  Report({u"STEP_QX_FENWOCK_RECOVERY_END", u"Recovery Merged backup image successfully."});
}

bool IsEnoughSpace(WStringView folder, uint64_t u64Needed) {
  const std::optional<platform::DiskSpace> space = platform::GetDiskSpace(folder);
  return !space || space->u64Available >= u64Needed;
}

Result HandleEnoughSpace(WStringView folder, uint64_t u64Needed) {
  _tagCallBackData question;
  question.spaceNeeded.u64Bytes = u64Needed;
  question.spaceNeeded.szFolder.AssignTruncated(folder);
  while (IsStepReportOn() && !IsEnoughSpace(folder, u64Needed)) {
    if (SendHostMessage(CallBackCode::DiskFull, question) != 0) return MakeResult(Kind::NoRoom);
  }
  return kOk;
}

}  // namespace fenwock
