// What the files of the Windows backend share. Each call of the layer is the system call that its
// header names; the last error is the system's own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// These need windows.h before them.
#include <shellapi.h>
#include <winioctl.h>
#include <winnetwk.h>
#include <wtsapi32.h>

#include <optional>
#include <string>

#include "Interfaces/Types.h"
#include "Platform/Error.h"

namespace fenwock::platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 here");

// A terminated copy, for the system's wide calls.
inline std::wstring Wide(WStringView text) { return {text.begin(), text.end()}; }

inline WString FromWide(const wchar_t* szText, size_t nLength) {
  return {reinterpret_cast<const char16_t*>(szText), nLength};
}
inline WString FromWide(const std::wstring& text) { return FromWide(text.data(), text.size()); }
inline WString FromWide(const wchar_t* szText) { return FromWide(szText, wcslen(szText)); }

inline bool FailWith(Error error) {
  ::SetLastError(static_cast<DWORD>(error));
  return false;
}

inline HANDLE ToHandle(TokenHandle hToken) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(hToken));
}
inline TokenHandle FromHandle(HANDLE hHandle) {
  return static_cast<TokenHandle>(reinterpret_cast<uintptr_t>(hHandle));
}

// A text that a call writes into a buffer of the caller's, given the call as
// (buffer, capacity) -> length written, or needed when that is larger than the capacity.
template <class Call>
std::optional<std::wstring> ReadText(Call call, size_t nCapacity = MAX_PATH) {
  std::wstring text(nCapacity, L'\0');
  while (true) {
    const DWORD nLength = call(text.data(), static_cast<DWORD>(text.size()));
    if (nLength == 0) return std::nullopt;
    if (nLength < text.size()) {
      text.resize(nLength);
      return text;
    }
    text.resize(std::max<size_t>(nLength + 1, text.size() * 2));
  }
}

}  // namespace fenwock::platform::windows
