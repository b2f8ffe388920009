#include "Utility/Log.h"

#include "Objects/Objects.h"
#include "Platform/Text.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {

ILog* GetWextalLog() {
  static ILog* const pLog = []() -> ILog* {
    IQxCreator* pCreator = nullptr;
    if (Failed(GetSiblingCreator(ILog::kLibrary, ILog::kClassId, pCreator))) return nullptr;
    return CreateThrough<ILog>(pCreator).release();
  }();
  return pLog;
}

Result Logged(Result result, Where where) {
  if (Failed(result)) {
    LogFailure(u"file: %S, line: %d, error = 0x%x \n", where.szFile, where.nLine, result);
  }
  return result;
}

void LogLastError(Result result, Where where) {
  LogFailure(u"file: %S, line: %d, error = 0x%x, lasterror = %d \n", where.szFile, where.nLine,
             result, platform::LastError());
}

Result LoggedWithLastError(Result result, Where where) {
  if (Failed(result)) LogLastError(result, where);
  return result;
}

Result Fail(Kind kind, Where where) {
  return Logged(MakeResult(kind, Module::Merge, where), where);
}

Result FailWithLastError(Kind kind, Where where) {
  return LoggedWithLastError(MakeResult(kind, Module::Merge, where), where);
}

Result ReportFoundError(Result result, Where where) {
  if (KindOf(result) == Kind::EndOfCatalog || KindOf(result) == Kind::Unreported) {
    return static_cast<Result>(KindOf(result));
  }
  LogFailure(u"Found error(0x%x 0x%x), File='%s', Line=%d", result, platform::LastError(),
             platform::FromUtf8(where.szFile), where.nLine);
  return result;
}

}  // namespace fenwock
