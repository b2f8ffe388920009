#include <cstdlib>
#include <fstream>

#include "Include/SessionUser.h"

namespace {

// When a test names a file for it, what the child was given of the share credentials.
void RecordCredentials() {
  const char* szRecord = std::getenv("FENWOCK_TEST_CHILD_RECORD");
  if (!szRecord) return;
  std::ofstream record(szRecord, std::ios::binary);
  for (const char* szName : {"QX_NETPATH_USER", "QX_NETPATH_PWS", "QX_NETPATH_TOKEN", "PATH"}) {
    record << szName << (std::getenv(szName) ? " set\n" : " unset\n");
  }
}

}  // namespace

extern "C" void DirHelper_RenameW(void*, void*, char16_t* szCommandLine, int) {
  RecordCredentials();
  std::exit(fenwock::DirHelper::RenameByShell(szCommandLine));
}

extern "C" void DirHelper_DeleteW(void*, void*, char16_t* szCommandLine, int) {
  std::exit(fenwock::DirHelper::DeleteByShell(szCommandLine));
}
