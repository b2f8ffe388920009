// The one data buffer and the one batch of entries through which a database merge walks a
// dictionary and copies its chunks, allocated once per merge.
#pragma once

#include <memory>
#include <new>
#include <span>

#include "Interfaces/Types.h"

namespace fenwock {

template <typename Entry>
class CFenwockBufferT {
 public:
  static constexpr size_t kDataSize = 262144 + 16;  // the largest chunk, with a cipher's padding
  static constexpr size_t kEntries = 256;

  // False when either allocation fails; a second call keeps what the first made.
  bool Init() {
    if (!m_spData) m_spData.reset(new (std::nothrow) uint8_t[kDataSize]);
    if (!m_spEntries) m_spEntries.reset(new (std::nothrow) Entry[kEntries]);
    m_nCapacity = m_spData && m_spEntries ? kEntries : 0;
    return m_nCapacity != 0;
  }

  Bytes Data() { return m_spData ? Bytes(m_spData.get(), kDataSize) : Bytes(); }
  std::span<Entry> Entries() { return {m_spEntries.get(), m_nCapacity}; }

 private:
  std::unique_ptr<uint8_t[]> m_spData;
  std::unique_ptr<Entry[]> m_spEntries;
  size_t m_nCapacity = 0;
};

}  // namespace fenwock
