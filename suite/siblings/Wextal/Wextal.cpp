// The suite's diagnostic log: each line is appended, in UTF-8, to "Wextal.log" beside the
// executable, or in the user's state folder when it cannot be written there. The file is named
// anew for every line, so that it follows the executable's path.
// Lines are written past the platform layer: they must not count among the library's own file
// operations, which tests fail one by one.
#include <cstdarg>
#include <fstream>
#include "../common/Export.h"
#include "../common/Files.h"
#include "Objects/Objects.h"

#include "Interfaces/Wextal.h"
#include "Platform/Console.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Utility/Format.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

constexpr WStringView kFileName = u"Wextal.log";

std::string LinePrefix(LogLevel level, Module module) {
  const platform::LocalTime now = platform::Now();
  return platform::ToUtf8(Format(u"%04d-%02d-%02d %02d:%02d:%02d %u %u %s %02X ", now.nYear,
                                 now.nMonth, now.nDay, now.nHour, now.nMinute, now.nSecond,
                                 platform::ProcessId(), platform::ThreadId(),
                                 level == LogLevel::Failure ? u"failure" : u"note", module));
}

class CLog final : public CInterfaceImpl<ILog> {
 public:
  Result Log(LogLevel level, Module module, const char16_t* szFormat, ...) override {
    const platform::KeepLastError keep;
    va_list arguments;
    va_start(arguments, szFormat);
    WString text = VFormat(szFormat, arguments);
    va_end(arguments);
    while (text.ends_with(u'\n')) text.pop_back();

    const WString path = suite::LogPath(kFileName);
    if (path.empty()) return MakeResult(Kind::General);

    // One write for the whole line, so that lines of several processes do not mix.
    const std::string line = LinePrefix(level, module) + platform::ToUtf8(text) + '\n';
    std::ofstream file(platform::ToNativePath(path), std::ios::app | std::ios::binary);
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
    file.flush();
    return file ? kOk : MakeResult(Kind::WriteFailed);
  }
};

}  // namespace
}  // namespace fenwock

FENWOCK_SERVE_CREATOR(fenwock::ILog, fenwock::CLog)
