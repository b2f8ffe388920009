// Lines for the suite's diagnostic log. Logging never changes a result or the last error, and does
// nothing when the logger is missing.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Wextal.h"
#include "Platform/Error.h"
#include "Utility/Format.h"

namespace fenwock {

// Loaded on the first call and kept for the process; null when it is missing.
ILog* GetWextalLog();

template <class... Arguments>
void Log(LogLevel level, Module module, const char16_t* szFormat, const Arguments&... arguments) {
  const platform::KeepLastError keep;
  if (ILog* pLog = GetWextalLog()) {
    Ignore(pLog->Log(level, module, szFormat, detail::Pass(detail::Hold(arguments))...));
  }
}

template <class... Arguments>
void LogNote(const char16_t* szFormat, const Arguments&... arguments) {
  Log(LogLevel::Note, Module::Merge, szFormat, arguments...);
}

template <class... Arguments>
void LogFailure(const char16_t* szFormat, const Arguments&... arguments) {
  Log(LogLevel::Failure, Module::Merge, szFormat, arguments...);
}

// Each of these passes its result through, and writes a line naming the caller when it is a
// failure:  QX_TRY(Logged(Step()));
Result Logged(Result result, Where where = Where::Here());
Result LoggedWithLastError(Result result, Where where = Where::Here());

// A failure that arises at the caller, logged:  return Fail(Kind::ReadFailed);
Result Fail(Kind kind, Where where = Where::Here());
Result FailWithLastError(Kind kind, Where where = Where::Here());

// The line of FailWithLastError for a code that need not be a failure.
void LogLastError(Result result, Where where = Where::Here());

// The file-image library's reporter. Returns the result; an expected end is not logged, and comes
// back as its bare kind.
Result ReportFoundError(Result result, Where where = Where::Here());

// The reporter for a call whose success is no news: only a failure makes a line.
inline Result ReportIfFailed(Result result, Where where = Where::Here()) {
  return Failed(result) ? ReportFoundError(result, where) : result;
}

}  // namespace fenwock
