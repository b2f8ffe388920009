// What a command-line host needs beyond the library's own calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/Types.h"

namespace fenwock::platform {

// The program's arguments in UTF-8, its own name first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A path as the user writes it, in the absolute form that the library takes; and back, for display.
WString FromNativePath(const std::string& path);
std::string ToNativePath(WStringView path);

enum class Stream { Input, Output, Error };
bool IsTerminal(Stream stream);

// From now on an interrupt or a termination request calls the handler, on a thread of its own,
// instead of ending the process. Call it once, before any other thread is started.
void OnInterrupt(std::function<void()> handler);

}  // namespace fenwock::platform
