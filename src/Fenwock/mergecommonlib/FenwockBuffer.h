// The one batch of data-index-check entries, and for the database merge the one chunk buffer,
// through which a merge walks a table and copies its chunks; allocated once, by Init or by the
// first walk.
//
//   CFenwockBufferT<Entry> batch;
//   QX_TRY(batch.Walk(read, [&](const Entry& entry) { ... return kOk; }));
//   QX_TRY(batch.Rewrite(read, write, [&](Entry& entry) { entry.s64Offset = ...; return kOk; }));
//
// A walk visits the entries in order, 256 at a time, up to the first entry whose stored length is
// 0 or the table's last whole entry; a stop request ends it before a batch with Kind::Stopped.
// `read` is Result(int64_t offset, Bytes buffer, size_t& nRead), with fewer bytes at the table's
// end; `write` is Result(int64_t offset, ConstBytes batch). Entry has StoredLength().
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "Fenwock/mergecommonlib/Progress.h"
#include "Utility/Log.h"

namespace fenwock {

template <class Entry, size_t kDataBytes = 0>
class CFenwockBufferT {
 public:
  static constexpr size_t kDataSize = kDataBytes;
  static constexpr size_t kEntries = 256;

  // False when an allocation fails; a second call keeps what the first made.
  bool Init() {
    if (kDataSize != 0 && !m_spData) m_spData.reset(new (std::nothrow) uint8_t[kDataSize]);
    if (!m_spEntries) m_spEntries.reset(new (std::nothrow) Entry[kEntries]);
    m_nCapacity = (kDataSize == 0 || m_spData) && m_spEntries ? kEntries : 0;
    return m_nCapacity != 0;
  }

  Bytes Data() { return m_spData ? Bytes(m_spData.get(), kDataSize) : Bytes(); }
  std::span<Entry> Entries() { return {m_spEntries.get(), m_nCapacity}; }

  template <class Read, class Visit>
  Result Walk(Read&& read, Visit&& visit) {
    return Run(
        read, [](int64_t, ConstBytes) { return kOk; }, visit);
  }

  // Each batch goes back to where it was read, once every entry of it was visited.
  template <class Read, class Write, class Visit>
  Result Rewrite(Read&& read, Write&& write, Visit&& visit) {
    return Run(read, write, visit);
  }

 private:
  template <class Read, class Write, class Visit>
  Result Run(Read& read, Write&& write, Visit& visit) {
    if (!Init()) return Fail(Kind::CreationFailed);
    const std::span<Entry> entries = Entries();
    const Bytes bytes(reinterpret_cast<uint8_t*>(entries.data()), entries.size_bytes());
    for (int64_t s64At = 0;;) {
      QX_TRY(CheckStop());
      size_t nRead = 0;
      QX_TRY(read(s64At, bytes, nRead));
      const size_t nWhole = std::min(nRead, bytes.size()) / sizeof(Entry);
      size_t nCount = 0;
      while (nCount < nWhole && entries[nCount].StoredLength() != 0) ++nCount;
      for (size_t i = 0; i < nCount; ++i) QX_TRY(visit(entries[i]));
      if (nCount > 0) QX_TRY(write(s64At, ConstBytes(bytes.first(nCount * sizeof(Entry)))));
      if (nCount == 0 || nCount < nWhole) return kOk;
      s64At += static_cast<int64_t>(nCount * sizeof(Entry));
    }
  }

  std::unique_ptr<uint8_t[]> m_spData;
  std::unique_ptr<Entry[]> m_spEntries;
  size_t m_nCapacity = 0;
};

}  // namespace fenwock
