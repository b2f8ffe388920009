// Ini files, in UTF-16LE with a byte-order mark or else in UTF-8.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/Posix/Backend.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace fenwock::platform {
namespace {

WString ReadText(const WString& file) {
  std::ostringstream stream;
  if (const auto native = posix::ToNative(file)) stream << std::ifstream(*native).rdbuf();
  const std::string bytes = stream.str();

  WString text(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  constexpr char16_t kByteOrderMark = 0xFEFF;
  if (!text.starts_with(kByteOrderMark)) text = FromUtf8(bytes);
  return text.substr(text.starts_with(kByteOrderMark) ? 1 : 0);
}

WStringView Trim(WStringView text) {
  constexpr WStringView kBlanks = u" \t\r";
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

WStringView Unquote(WStringView text) {
  const bool bQuoted =
      text.size() >= 2 && text.front() == text.back() && (text[0] == u'"' || text[0] == u'\'');
  return bQuoted ? text.substr(1, text.size() - 2) : text;
}

std::optional<WString> FindValue(WStringView section, WStringView key, const WString& file) {
  const WString text = ReadText(file);
  bool bInSection = false;
  for (size_t nStart = 0; nStart < text.size();) {
    const size_t nEnd = std::min(text.find(u'\n', nStart), text.size());
    const WStringView line = Trim(WStringView(text).substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;

    const size_t nEquals = line.find(u'=');
    if (line.starts_with(u'[')) {
      bInSection = EqualsNoCase(Trim(line.substr(1, line.find(u']') - 1)), section);
    } else if (bInSection && nEquals != WStringView::npos &&
               EqualsNoCase(Trim(line.substr(0, nEquals)), key)) {
      return WString(Unquote(Trim(line.substr(nEquals + 1))));
    }
  }
  return std::nullopt;
}

}  // namespace

WString ReadProfileString(const WString& section, const WString& key, const WString& fallback,
                          size_t nCapacity, const WString& file) {
  return FindValue(section, key, file).value_or(fallback).substr(0, nCapacity ? nCapacity - 1 : 0);
}

int32_t ReadProfileInt(const WString& section, const WString& key, int32_t nFallback,
                       const WString& file) {
  const std::optional<WString> value = FindValue(section, key, file);
  if (!value || value->empty()) return nFallback;
  const int nBase = StartsWithNoCase(*value, u"0x") ? 16 : 10;
  return static_cast<int32_t>(std::strtoll(ToUtf8(*value).c_str(), nullptr, nBase));
}

}  // namespace fenwock::platform
