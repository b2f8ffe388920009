#include "Utility/mod.IniFile/IniFile.h"

#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {

WString LocateLanguageFile() {
  const WString executable = platform::ExecutablePath();
  if (executable.empty()) {
    const Where here = Where::Here();
    Log(LogLevel::Failure, Module::IniFile, u"Boot:%S %d failed:%08X\n", here.szFile, here.nLine,
        platform::LastError());
    return {};
  }
  const WString folder(FolderOf(executable));
  const WString relative = u"/../../res/language.ini";
  return platform::GetAttributes(folder + relative) ? folder + relative
                                                    : folder + u"/.." + relative;
}

WString IniGetString(const WString& section, const WString& key, const WString& fallback,
                     size_t nCapacity, const WString& file) {
  static WString languageFile;
  if (file.empty() && languageFile.empty()) languageFile = LocateLanguageFile();

  const WString& path = file.empty() ? languageFile : file;
  if (path.empty()) return {};
  return platform::ReadProfileString(section, key, fallback, nCapacity, path);
}

}  // namespace fenwock
