// Bounded strings and the anatomy of paths.
#pragma once

#include <initializer_list>
#include <span>

#include "Interfaces/Types.h"
#include "Utility/Format.h"

namespace fenwock {

// A formatted path. Empty, which no file call accepts, when it would not fit an image path field:
// a path that is cut short would name another file.
template <class... Arguments>
WString FormatPath(const char16_t* szFormat, const Arguments&... arguments) {
  WString path = Format(szFormat, arguments...);
  return path.size() < kMaxImgPath ? path : WString();
}

// Appends the texts, up to the first null one, to the terminated text in the buffer. False at the
// first that does not fit, and when there is none; what was appended before stays.
bool StrCatBounded(std::span<char16_t> buffer, std::initializer_list<const char16_t*> texts);

// False, reported, and with the buffer unchanged when the text and its terminator do not fit.
bool StrCopyBounded(std::span<char16_t> buffer, WStringView text);

// The text before the last separator (empty when there is none), and the text after it.
WStringView FolderOf(WStringView path);
WStringView FileNameOf(WStringView path);

// Up to the last dot of the file name; all of the path when the name has none.
WStringView WithoutExtension(WStringView path);

WString WithTrailingBackslash(WStringView folder);

// The path begins with "Cloud\", in any case.
bool IsCloudPath(WStringView path);

// "QXSecure\<device>" becomes "\\.\<device>"; any other path stays.
WString TranslateSecurePath(WStringView path);

// A leading sign and digits, after any blanks; 0 when there are none.
int64_t ParseDecimal(WStringView text);

}  // namespace fenwock
