#include "Utility/Format.h"

#include <charconv>
#include <optional>

#include "Platform/Text.h"

namespace fenwock {
namespace {

// Padding is the one thing that a format could ask too much of.
constexpr int64_t kMaxWidth = 4096;

struct Conversion {
  WStringView flags;
  bool bLeft = false;  // also asked for by a negative width argument
  size_t nWidth = 0;
  std::optional<size_t> precision;
  WStringView size;
  char16_t type = 0;

  bool Has(char16_t flag) const { return flags.find(flag) != WStringView::npos; }
  bool IsSigned() const { return type == u'd' || type == u'i'; }
  bool IsWide64() const { return size == u"I64" || size == u"ll" || size == u"I" || size == u"z"; }
};

class Formatter {
 public:
  Formatter(const char16_t* szFormat, va_list arguments) : m_rest(szFormat) {
    va_copy(m_arguments, arguments);
  }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;
  ~Formatter() { va_end(m_arguments); }

  WString Run() {
    WString out;
    while (true) {
      out += Take(m_rest.find(u'%'));
      if (m_rest.empty()) return out;
      const WStringView start = m_rest;
      const Conversion conversion = Parse();
      if (const std::optional<WString> text = Convert(conversion)) {
        const WString padding(conversion.nWidth - std::min(conversion.nWidth, text->size()), u' ');
        out += conversion.bLeft ? *text + padding : padding + *text;
      } else {
        out += start.substr(0, start.size() - m_rest.size());
      }
    }
  }

 private:
  WStringView Take(size_t nLength) {
    const WStringView taken = m_rest.substr(0, nLength);
    m_rest.remove_prefix(taken.size());
    return taken;
  }

  bool Skip(WStringView text) { return m_rest.starts_with(text) && !Take(text.size()).empty(); }

  // From the format, or for '*' from the arguments, where it may be negative.
  int64_t ParseCount() {
    if (Skip(u"*")) return va_arg(m_arguments, int);
    int64_t nCount = 0;
    for (const char16_t digit : Take(m_rest.find_first_not_of(u"0123456789"))) {
      nCount = std::min<int64_t>(nCount * 10 + (digit - u'0'), kMaxWidth);
    }
    return nCount;
  }

  Conversion Parse() {
    Conversion conversion;
    Skip(u"%");
    conversion.flags = Take(m_rest.find_first_not_of(u"-+ 0#"));
    // As in C, a negative width is a '-' flag, and a negative precision none at all.
    const int64_t nWidth = ParseCount();
    conversion.bLeft = conversion.Has(u'-') || nWidth < 0;
    conversion.nWidth = static_cast<size_t>(std::min<int64_t>(std::abs(nWidth), kMaxWidth));
    if (Skip(u".")) {
      const int64_t nPrecision = ParseCount();
      if (nPrecision >= 0) conversion.precision = static_cast<size_t>(nPrecision);
    }
    for (const WStringView size : {u"I64", u"I32", u"I", u"ll", u"l", u"h", u"w", u"z"}) {
      if (conversion.size.empty() && Skip(size)) conversion.size = size;
    }
    if (!m_rest.empty()) conversion.type = Take(1)[0];
    return conversion;
  }

  std::optional<WString> Convert(const Conversion& conversion) {
    switch (conversion.type) {
      case u'%': return u"%";
      case u'c': return WString(1, static_cast<char16_t>(va_arg(m_arguments, int)));
      case u's':
      case u'S': return Text(conversion).substr(0, conversion.precision.value_or(WString::npos));
      case u'd':
      case u'i':
      case u'u': return Number(conversion, 10);
      case u'x':
      case u'X': return Number(conversion, 16);
      case u'o': return Number(conversion, 8);
      default: return std::nullopt;
    }
  }

  WString Text(const Conversion& conversion) {
    const bool bNarrow =
        conversion.size.empty() ? conversion.type == u'S' : conversion.size == u"h";
    const void* pText = va_arg(m_arguments, const void*);
    if (!pText) return u"(null)";
    return bNarrow ? platform::FromUtf8(static_cast<const char*>(pText))
                   : WString(static_cast<const char16_t*>(pText));
  }

  // Sign-extended when the conversion is signed.
  uint64_t NextInteger(const Conversion& conversion) {
    if (conversion.IsWide64()) return va_arg(m_arguments, uint64_t);
    const uint32_t nValue = va_arg(m_arguments, uint32_t);
    const bool bShort = conversion.size == u"h";
    if (!conversion.IsSigned()) return bShort ? static_cast<uint16_t>(nValue) : nValue;
    return static_cast<uint64_t>(bShort ? static_cast<int16_t>(nValue)
                                        : static_cast<int32_t>(nValue));
  }

  WString Number(const Conversion& conversion, int nBase) {
    const uint64_t u64Value = NextInteger(conversion);
    const bool bNegative = conversion.IsSigned() && static_cast<int64_t>(u64Value) < 0;
    char szDigits[24];
    char* pEnd =
        std::to_chars(szDigits, std::end(szDigits), bNegative ? -u64Value : u64Value, nBase).ptr;
    WString digits(szDigits, pEnd);
    if (conversion.type == u'X') {
      for (char16_t& c : digits) c = c >= u'a' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    }

    WString prefix;
    if (bNegative) {
      prefix = u"-";
    } else if (conversion.IsSigned()) {
      prefix = conversion.Has(u'+') ? u"+" : conversion.Has(u' ') ? u" " : u"";
    } else if (nBase == 16 && u64Value != 0 && conversion.Has(u'#')) {
      prefix = {u'0', conversion.type};
    }

    size_t nDigits = std::min(conversion.precision.value_or(0), static_cast<size_t>(kMaxWidth));
    if (!conversion.precision && conversion.Has(u'0') && !conversion.bLeft) {
      nDigits = conversion.nWidth - std::min(conversion.nWidth, prefix.size());
    }
    return prefix + WString(nDigits - std::min(nDigits, digits.size()), u'0') + digits;
  }

  WStringView m_rest;
  va_list m_arguments;
};

}  // namespace

WString VFormat(const char16_t* szFormat, va_list arguments) {
  return szFormat ? Formatter(szFormat, arguments).Run() : WString();
}

WString detail::FormatVarargs(const char16_t* szFormat, ...) {
  va_list arguments;
  va_start(arguments, szFormat);
  WString text = VFormat(szFormat, arguments);
  va_end(arguments);
  return text;
}

}  // namespace fenwock
