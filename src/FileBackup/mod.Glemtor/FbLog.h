// The library's own failure line, which names the source file, the line and the code. Each passes
// its result through:  QX_TRY(FbLogged(Step()));  return FbFail(Kind::ReadFailed);
#pragma once

#include "Utility/Log.h"

namespace fenwock {

inline Result FbLogged(Result result, Where where = Where::Here()) {
  if (Failed(result)) {
    Log(LogLevel::Failure, Module::Merge, u"Glemtor : File= %S Line= %d,ERR= 0x%lx\n", where.szFile,
        where.nLine, result);
  }
  return result;
}

inline Result FbFail(Kind kind, Where where = Where::Here()) {
  return FbLogged(MakeResult(kind, Module::Merge, where), where);
}

}  // namespace fenwock
