// The executables in which a share is logged on to. This table follows the suite's packaging.
#pragma once

#include "Interfaces/Types.h"

namespace fenwock {

struct SuiteProcess {
  WStringView name;  // compared exactly, case included

  // The process keeps connections of its own, so one that exists under other credentials will do.
  bool bAcceptsConflict = false;
};

inline constexpr SuiteProcess kSuiteProcesses[] = {
    {u"QXAgent.exe"},          {u"QXService.exe", true}, {u"QXGuardService.exe"},
    {u"QXConsole.exe"},        {u"QXMailPipe.exe"},      {u"QXExchangePipe64.exe"},
    {u"QXExchangePipe32.exe"}, {u"QXWorker.exe", true},
};

}  // namespace fenwock
