// Both ends of the fallback: starting rundll32.exe on one of the component's own exports as the
// interactive user, and what those exports do in the child.
#pragma once

#include <vector>

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock::DirHelper {

// rundll32.exe adds the "W" of the wide exports.
inline constexpr WStringView kRenameExport = u"DirHelper_Rename";
inline constexpr WStringView kDeleteExport = u"DirHelper_Delete";

// Of the module that holds this code; empty, and logged, on failure.
WString GetOwnModulePath();

// Blocks until the child has ended; the thread has its former identity again afterwards. A path
// with a double quote or a wildcard is refused with Kind::InvalidArgument.
Result RunExportAsSessionUser(const WString& modulePath, WStringView exportName,
                              const std::vector<WString>& paths);

// Runs rundll32.exe in the process's own session or, for a service, in each active user session
// until one run succeeds.
Result RunAsSessionUser(const WString& commandLine, const WString& folder);

// Kind::ProcessStartFailed, or Kind::SessionUserFailed for an exit code other than 0.
Result RunProcessAsUser(const WString& commandLine, const WString& folder, TokenHandle hToken,
                        uint32_t nSessionId);

// The exports' work. Each returns the child's exit code: the shell's result, or 87 for a command
// line that cannot be used.
int RenameByShell(const char16_t* szCommandLine);
int DeleteByShell(const char16_t* szCommandLine);

}  // namespace fenwock::DirHelper
