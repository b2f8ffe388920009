// The one wide formatter, with the rules of the Windows C library on every system:
//   %s, %ls  wide text      %S, %hs  narrow text (UTF-8)     %c  a wide character
//   %d %i %u %x %X %o       32 bits, also with l; 16 with h; 64 with I64 or ll
// with the usual flags, width and precision. Anything else is copied as it stands.
#pragma once

#include <cstdarg>

#include "Interfaces/Types.h"

namespace fenwock {

WString VFormat(const char16_t* szFormat, va_list arguments);

namespace detail {

// A view has no terminator, so it is copied into a string that lives until the call has ended.
template <class T>
decltype(auto) Hold(const T& value) {
  if constexpr (std::is_same_v<T, WStringView>) {
    return WString(value);
  } else {
    return value;
  }
}

template <class T>
auto Pass(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return static_cast<std::underlying_type_t<T>>(value);
  } else if constexpr (std::is_class_v<T>) {
    return value.c_str();
  } else {
    return value;
  }
}

WString FormatVarargs(const char16_t* szFormat, ...);

}  // namespace detail

// Takes strings, views, enumerations and results as they are.
template <class... Arguments>
WString Format(const char16_t* szFormat, const Arguments&... arguments) {
  return detail::FormatVarargs(szFormat, detail::Pass(detail::Hold(arguments))...);
}

}  // namespace fenwock
