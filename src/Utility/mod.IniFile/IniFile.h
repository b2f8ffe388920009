// Texts from the suite's ini files.
#pragma once

#include "Interfaces/Types.h"

namespace fenwock {

// Capacity, with the terminator, of every text that the library reads.
inline constexpr size_t kMaxLanguageText = 1024;

// "../../res/language.ini" seen from the executable's folder or, when it is not there, from the
// folder above. Empty, and logged, when the executable's path cannot be read.
WString LocateLanguageFile();

// A missing file, section or key gives the default. Without a file name the language file is read,
// which is located once per process; when that is impossible the text is empty.
WString IniGetString(const WString& section, const WString& key, const WString& fallback,
                     size_t nCapacity, const WString& file = {});

inline WString GetLanguageText(const WString& section, const WString& key,
                               const WString& fallback) {
  return IniGetString(section, key, fallback, kMaxLanguageText);
}

}  // namespace fenwock
