// rundll32.exe "<library>",<entry> [arguments...]
//
// Loads the library by its full path and calls its export "<entry>W", or else "<entry>", with the
// rest of the command line as one text, in which each argument is quoted so that it splits back
// into the same words. The export usually ends the process itself; when it returns, so does this
// program, with 0. Without a library or an export it ends with the system's error number.
#include <string>
#include <vector>

#include "Platform/Console.h"
#include "Platform/Error.h"
#include "Platform/Process.h"
#include "Platform/Text.h"

namespace {

using fenwock::WString;
using fenwock::platform::Error;

// The signature of every export that rundll32.exe runs.
using Entry = void (*)(void* hWindow, void* hInstance, char16_t* szCommandLine, int nShow);

int Fail(Error error) { return static_cast<int>(error); }

}  // namespace

int main(int argc, char** argv) {
  namespace platform = fenwock::platform;
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  if (arguments.size() < 2) return Fail(Error::InvalidParameter);

  const WString target = platform::FromUtf8(arguments[1]);
  const size_t nComma = target.rfind(u',');
  if (nComma == WString::npos || nComma + 1 == target.size()) return Fail(Error::InvalidParameter);
  const WString libraryPath = target.substr(0, nComma);
  const std::string entryName = platform::ToUtf8(target.substr(nComma + 1));

  platform::Library library = platform::Library::Load(libraryPath);
  if (!library) return Fail(Error::ModuleNotFound);
  auto pfnEntry = library.Find<Entry>((entryName + 'W').c_str());
  if (!pfnEntry) pfnEntry = library.Find<Entry>(entryName.c_str());
  if (!pfnEntry) return Fail(Error::ProcedureNotFound);

  WString commandLine;
  for (size_t i = 2; i < arguments.size(); ++i) {
    if (i > 2) commandLine += u' ';
    commandLine += platform::QuoteArgument(platform::FromUtf8(arguments[i]));
  }
  pfnEntry(nullptr, nullptr, commandLine.data(), 0);
  return 0;
}
