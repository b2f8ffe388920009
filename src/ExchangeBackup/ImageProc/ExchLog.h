// exchangebr.log beside the host's executable: the failure notes of the exchange library and the
// database merge. Several processes may append at once; each line is whole.
#pragma once

#include "Interfaces/Result.h"
#include "Utility/Format.h"

namespace fenwock {

// A line that does not fit 2048 characters with its prefix is dropped.
void WriteExchLogLine(const WString& message);

template <class... Arguments>
void WriteExchLog(const char16_t* szFormat, const Arguments&... arguments) {
  if (szFormat) WriteExchLogLine(Format(szFormat, arguments...));
}

// Passes the result through, with a note of where it arose when it is a failure.
Result ExchLogged(Result result, Where where = Where::Here());
Result ExchLoggedWithSystemError(Result result, Where where = Where::Here());

// A failure that arises at the caller, logged.
inline Result ExchFail(Kind kind, Module module = Module::Merge, Where where = Where::Here()) {
  return ExchLogged(MakeResult(kind, module, where), where);
}
inline Result ExchFileFail(Kind kind, Where where = Where::Here()) {
  return ExchLoggedWithSystemError(MakeResult(kind, Module::Exchange, where), where);
}

}  // namespace fenwock
