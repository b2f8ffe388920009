#include "Utility/StringUtil.h"

#include <cstdlib>

#include "Platform/Text.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr WStringView kSeparators = u"\\/";

}  // namespace

bool StrCatBounded(std::span<char16_t> buffer, std::initializer_list<const char16_t*> texts) {
  if (texts.size() == 0 || !*texts.begin()) return false;
  auto nLength = static_cast<size_t>(std::ranges::find(buffer, u'\0') - buffer.begin());
  for (const char16_t* szText : texts) {
    if (!szText) break;
    const WStringView text = szText;
    if (nLength + text.size() >= buffer.size()) return false;
    nLength += text.copy(&buffer[nLength], text.size());
    buffer[nLength] = u'\0';
  }
  return true;
}

bool StrCopyBounded(std::span<char16_t> buffer, WStringView text) {
  if (text.size() >= buffer.size()) {
    Ignore(ReportFoundError(kOk));
    return false;
  }
  buffer[text.copy(buffer.data(), text.size())] = u'\0';
  return true;
}

WStringView FolderOf(WStringView path) {
  const size_t nSeparator = path.find_last_of(kSeparators);
  return path.substr(0, nSeparator == WStringView::npos ? 0 : nSeparator);
}

WStringView FileNameOf(WStringView path) { return path.substr(path.find_last_of(kSeparators) + 1); }

WStringView WithoutExtension(WStringView path) {
  return FileNameOf(path).find(u'.') == WStringView::npos ? path : path.substr(0, path.rfind(u'.'));
}

WString WithTrailingBackslash(WStringView folder) {
  return WString(folder) + (folder.ends_with(u'\\') ? u"" : u"\\");
}

bool IsCloudPath(WStringView path) { return platform::StartsWithNoCase(path, u"Cloud\\"); }

WString TranslateSecurePath(WStringView path) {
  constexpr WStringView kPrefix = u"QXSecure\\";
  if (!platform::StartsWithNoCase(path, kPrefix)) return WString(path);
  return WString(uR"(\\.\)").append(path.substr(kPrefix.size()));
}

int64_t ParseDecimal(WStringView text) {
  return std::strtoll(platform::ToUtf8(text).c_str(), nullptr, 10);
}

}  // namespace fenwock
