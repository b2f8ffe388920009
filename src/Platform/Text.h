// Text conversions that are the same on every system.
#pragma once

#include <string>
#include <string_view>

#include "Interfaces/Types.h"

namespace fenwock::platform {

// Bytes that are not UTF-8 survive the round trip, as lone surrogates, so any file can be named.
WString FromUtf8(std::string_view text);
std::string ToUtf8(WStringView text);

// Case is folded for ASCII letters only.
constexpr char16_t FoldCase(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
bool EqualsNoCase(WStringView a, WStringView b);
bool StartsWithNoCase(WStringView text, WStringView prefix);

// The text in double quotes, such that SplitCommandLine gives it back as one argument.
WString QuoteArgument(WStringView argument);

}  // namespace fenwock::platform
