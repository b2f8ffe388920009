/*
 * Wraps the one-shot zstd calls so that a missing function or an error code becomes an empty
 * result, and supplies two tables of them. LinkedZstd points at the functions built in,
 * RuntimeZstd at those that LoadZstdLibrary finds on disk.
 */
#include "Compression/Zstd.h"

#include <zstd.h>

#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {

std::optional<size_t> ZstdApi::Compress(ConstBytes plain, Bytes frame, int nLevel) const {
  // The returned number is a length or an error code, and only pfnIsError can tell which.
  if (!pfnCompress || !pfnIsError) return std::nullopt;
  const size_t nLength =
      pfnCompress(frame.data(), frame.size(), plain.data(), plain.size(), nLevel);
  return pfnIsError(nLength) ? std::nullopt : std::optional(nLength);
}

std::optional<size_t> ZstdApi::Decompress(ConstBytes frame, Bytes plain) const {
  if (!pfnDecompress || !pfnIsError) return std::nullopt;
  const size_t nLength = pfnDecompress(plain.data(), plain.size(), frame.data(), frame.size());
  return pfnIsError(nLength) ? std::nullopt : std::optional(nLength);
}

const ZstdApi& LinkedZstd() {
  static const ZstdApi api{ZSTD_compress, ZSTD_decompress, ZSTD_isError};
  return api;
}

// The outcome of the first call is kept, even a failed one, so a DLL put in place later is not
// noticed by this process.
const ZstdApi& RuntimeZstd() {
  static const ZstdApi api = [] {
    const platform::Library library = LoadZstdLibrary();
    return ZstdApi{GetProcAddressChecked<decltype(&ZSTD_compress)>(library, "ZSTD_compress"),
                   GetProcAddressChecked<decltype(&ZSTD_decompress)>(library, "ZSTD_decompress"),
                   GetProcAddressChecked<decltype(&ZSTD_isError)>(library, "ZSTD_isError")};
  }();
  return api;
}

platform::Library LoadZstdLibrary() {
  // Its address lies within the module that holds this code, so the folder found is that module's,
  // which need not be the program's.
  static const char anchor = 0;
  const WString folder(FolderOf(platform::ModulePathOf(&anchor)));
  const WString beside = folder + u"\\zstd.dll";
  for (const WString& path : {beside, folder + u"\\x64\\zstd.dll"}) {
    if (folder.empty()) break;
    if (const auto library = platform::Library::Load(path)) return library;
  }
  Log(LogLevel::Failure, Module::Exchange, u"'zstd.dll''s location:%s\n", beside);
  return {};
}

}  // namespace fenwock
