// The throughput of the CRC-64 that all metadata and data checks go through. It should stay at
// 1 GB/s or more in a release build.
#include <chrono>
#include <cstdio>
#include <vector>

#include "crypto/Crc.h"

int main() {
  constexpr size_t kBufferSize = 64 << 20;
  constexpr int kRounds = 16;
  std::vector<uint8_t> buffer(kBufferSize);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 31 + (i >> 9));

  uint64_t u64Crc = fenwock::kCrc64Start;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) u64Crc = fenwock::Crc64Of(buffer, u64Crc);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  const double dBytesPerSecond = static_cast<double>(kBufferSize) * kRounds / elapsed.count();
  std::printf("crc64: %.2f GB/s (%016llx)\n", dBytesPerSecond / 1e9,
              static_cast<unsigned long long>(u64Crc));
  return dBytesPerSecond >= 1e9 ? 0 : 1;
}
