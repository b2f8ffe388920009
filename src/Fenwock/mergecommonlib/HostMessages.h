// Step texts and questions for the host. Under the quiet flag nothing is sent and every answer is
// 0.
#pragma once

#include "Interfaces/HostCallBack.h"

namespace fenwock {

[[nodiscard]] bool SetCallBackInfo(HostCallBack pfnCallBack, void* pContext,
                                   const _tagSenderInfo& senderInfo);
HostCallBack GetCallBackFunc();
void* GetCallBackContext();
const _tagSenderInfo& GetSenderInfo();

// The host's answer, or a result of Kind::InvalidArgument when it has registered no callback.
int32_t SendHostMessage(CallBackCode code, const _tagCallBackData& payload);

// A text that does not fit the message is cut.
int32_t SendStepText(WStringView text);

// The function through which the image-file service reaches the host.
int32_t HostMessageCallback(void* pContext, CallBackCode code, _tagCallBackData* pPayload);

// A text of the library's section of the language file, with its built-in wording.
struct LanguageText {
  const char16_t* szKey;
  const char16_t* szDefault;

  WString Read() const;
};

void ReportMergeBegin();
void ReportMergeEnd(Result result);
void ReportNothingToMerge();
void ReportMergeStep();
void ReportModifyStep();
void ReportDeleteStep();
void ReportRecoveryBeginStep();
void ReportRecoveryEnd(Result result);

// Also true when the free space cannot be told.
bool IsEnoughSpace(WStringView folder, uint64_t u64Needed);

// Asks the host again and again until there is room; Kind::NoRoom when it declines.
Result HandleEnoughSpace(WStringView folder, uint64_t u64Needed);

}  // namespace fenwock
