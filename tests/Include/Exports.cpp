#include <cstdlib>

#include "Include/SessionUser.h"

extern "C" void DirHelper_RenameW(void*, void*, char16_t* szCommandLine, int) {
  std::exit(fenwock::DirHelper::RenameByShell(szCommandLine));
}

extern "C" void DirHelper_DeleteW(void*, void*, char16_t* szCommandLine, int) {
  std::exit(fenwock::DirHelper::DeleteByShell(szCommandLine));
}
