// Reads a compressed list file made of fuzzer bytes block by block, as a caller of the reader's
// contract does: it asks for each block's length, and takes a buffer of that size.
#include <vector>

#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  using namespace fenwock;
  const std::vector<WString> paths =
      fuzz::WriteFiles({std::string(reinterpret_cast<const char*>(pData), nSize)});
  CCompressedFile file;
  if (Failed(file.Open(paths.front()))) return 0;
  std::vector<uint8_t> block;
  for (;;) {
    uint32_t nLength = 0;
    if (Failed(file.Read(nullptr, nLength)) || nLength == 0) break;
    block.resize(nLength);
    if (Failed(file.Read(block.data(), nLength))) break;
  }
  Ignore(file.Close());
  return 0;
}
