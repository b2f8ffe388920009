#include "Platform/Text.h"

#include <optional>

namespace fenwock::platform {
namespace {

constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr char32_t kFirstPaired = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

struct Decoded {
  char32_t codePoint;
  size_t nLength;
};

std::optional<Decoded> DecodeSequence(std::string_view text) {
  constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, kFirstPaired};
  const auto lead = static_cast<uint8_t>(text[0]);
  const auto nLength = static_cast<size_t>(std::countl_one(lead));
  if (nLength == 0) return Decoded{lead, 1};
  if (nLength == 1 || nLength > 4 || nLength > text.size()) return std::nullopt;

  char32_t codePoint = lead & (0x7FU >> nLength);
  for (const char c : text.substr(1, nLength - 1)) {
    if ((c & 0xC0) != 0x80) return std::nullopt;
    codePoint = codePoint << 6 | static_cast<char32_t>(c & 0x3F);
  }
  const bool bSurrogate = codePoint >= kHighSurrogate && codePoint < kSurrogateEnd;
  if (bSurrogate || codePoint < kSmallestOfLength[nLength] || codePoint > kLastCodePoint) {
    return std::nullopt;
  }
  return Decoded{codePoint, nLength};
}

void AppendSequence(std::string& out, char32_t codePoint) {
  const int nTrailing = codePoint < 0x800 ? 1 : codePoint < kFirstPaired ? 2 : 3;
  out += static_cast<char>((0xFF80U >> nTrailing) | codePoint >> 6 * nTrailing);
  for (int i = nTrailing - 1; i >= 0; --i) {
    out += static_cast<char>(0x80 | (codePoint >> 6 * i & 0x3F));
  }
}

}  // namespace

WString FromUtf8(std::string_view text) {
  WString out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded strayByte{kLowSurrogate + static_cast<uint8_t>(text[0]), 1};
    const auto [codePoint, nLength] = DecodeSequence(text).value_or(strayByte);
    if (codePoint < kFirstPaired) {
      out += static_cast<char16_t>(codePoint);
    } else {
      out += static_cast<char16_t>(kHighSurrogate + ((codePoint - kFirstPaired) >> 10));
      out += static_cast<char16_t>(kLowSurrogate + (codePoint & 0x3FF));
    }
    text.remove_prefix(nLength);
  }
  return out;
}

std::string ToUtf8(WStringView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
    const bool bStrayByte = unit >= kLowSurrogate + 0x80 && unit <= kLowSurrogate + 0xFF;
    if (unit < 0x80 || bStrayByte) {
      out += static_cast<char>(unit);
    } else if ((unit & ~0x3FFU) == kHighSurrogate && (next & ~0x3FFU) == kLowSurrogate) {
      AppendSequence(out, kFirstPaired + ((unit & 0x3FF) << 10 | (next & 0x3FF)));
      ++i;
    } else {
      AppendSequence(out, unit);
    }
  }
  return out;
}

bool EqualsNoCase(WStringView a, WStringView b) {
  return std::ranges::equal(a, b, {}, FoldCase, FoldCase);
}

bool StartsWithNoCase(WStringView text, WStringView prefix) {
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Backslashes count as escapes only before a double quote, the closing one included.
WString QuoteArgument(WStringView argument) {
  WString out = u"\"";
  size_t nBackslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'"') out.append(nBackslashes + 1, u'\\');
    nBackslashes = c == u'\\' ? nBackslashes + 1 : 0;
    out += c;
  }
  return out.append(nBackslashes, u'\\') + u'"';
}

}  // namespace fenwock::platform
