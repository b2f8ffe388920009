// The two copies of zstd: the one that is linked in, and the one loaded from "zstd.dll".
#pragma once

#include <optional>

#include "Interfaces/Types.h"
#include "Platform/Process.h"

namespace fenwock {

// The one-shot functions of one copy. A missing function fails every call.
struct ZstdApi {
  size_t (*pfnCompress)(void*, size_t, const void*, size_t, int) = nullptr;
  size_t (*pfnDecompress)(void*, size_t, const void*, size_t) = nullptr;
  unsigned (*pfnIsError)(size_t) = nullptr;

  // The length of the output, or nothing.
  std::optional<size_t> Compress(ConstBytes plain, Bytes frame, int nLevel) const;
  std::optional<size_t> Decompress(ConstBytes frame, Bytes plain) const;
};

const ZstdApi& LinkedZstd();

// Resolved on the first call, for the life of the process.
const ZstdApi& RuntimeZstd();

// "zstd.dll" in the component's folder, or else in "x64" below it. A failure is logged.
platform::Library LoadZstdLibrary();

template <class Function>
Function GetProcAddressChecked(const platform::Library& library, const char* szName) {
  return szName && *szName ? library.Find<Function>(szName) : nullptr;
}

}  // namespace fenwock
