// The component's exports. Nothing else of it is visible outside.
#include <cstdlib>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Include/SessionUser.h"
#include "Objects/Objects.h"

using namespace fenwock;

extern "C" {

Result QXCreateObject(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  return ServeCreator<IFenwock, CFenwock>(nVersion, nClassId, ppCreator);
}

int32_t QXCanUnloadNow() { return g_nModuleObjects == 0 ? 1 : 0; }

// Entry points for rundll32.exe, which the component starts as the session user when a move or a
// folder delete fails under its own identity. Each ends its process with the result.
void DirHelper_RenameW(void* /*hWnd*/, void* /*hInstance*/, const char16_t* szCommandLine,
                       int /*nShow*/) {
  std::exit(DirHelper::RenameByShell(szCommandLine));
}

void DirHelper_DeleteW(void* /*hWnd*/, void* /*hInstance*/, const char16_t* szCommandLine,
                       int /*nShow*/) {
  std::exit(DirHelper::DeleteByShell(szCommandLine));
}

}  // extern "C"
