// The walk that both mergers make over a data-index-check table: its entries in order, 256 at a
// time through one array, up to the first entry whose stored length is 0 or the table's last whole
// entry. A stop request ends it before a batch with Kind::Stopped.
//
//   CFenwockBufferT<Entry> batch;
//   QX_TRY(batch.Walk(read, [&](const Entry& entry) { ... return kOk; }));
//   QX_TRY(batch.Rewrite(read, write, [&](Entry& entry) { entry.s64Offset = ...; return kOk; }));
//
// `read` is Result(int64_t offset, Bytes buffer, size_t& nRead), with fewer bytes at the table's
// end; `write` is Result(int64_t offset, ConstBytes batch). Entry has StoredLength().
#pragma once

#include <array>

#include "Fenwock/mergecommonlib/Progress.h"

namespace fenwock {

template <class Entry>
class CFenwockBufferT {
 public:
  static constexpr size_t kEntries = 256;

  template <class Read, class Visit>
  Result Walk(Read&& read, Visit&& visit) {
    return Run(
        read, [](int64_t, ConstBytes) { return kOk; }, visit);
  }

  // Each batch goes back to where it was read, up to the table's end, once every entry of it was
  // visited.
  template <class Read, class Write, class Visit>
  Result Rewrite(Read&& read, Write&& write, Visit&& visit) {
    return Run(read, write, visit);
  }

 private:
  template <class Read, class Write, class Visit>
  Result Run(Read& read, Write&& write, Visit& visit) {
    const Bytes bytes(reinterpret_cast<uint8_t*>(m_entries.data()), sizeof(m_entries));
    for (int64_t s64At = 0;;) {
      QX_TRY(CheckStop());
      size_t nRead = 0;
      QX_TRY(read(s64At, bytes, nRead));
      const size_t nWhole = std::min(nRead, bytes.size()) / sizeof(Entry);
      size_t nCount = 0;
      while (nCount < nWhole && m_entries[nCount].StoredLength() != 0) ++nCount;
      for (size_t i = 0; i < nCount; ++i) QX_TRY(visit(m_entries[i]));
      if (nCount > 0) QX_TRY(write(s64At, ConstBytes(bytes.first(nCount * sizeof(Entry)))));
      if (nCount == 0 || nCount < nWhole) return kOk;
      s64At += static_cast<int64_t>(nCount * sizeof(Entry));
    }
  }

  std::array<Entry, kEntries> m_entries{};
};

}  // namespace fenwock
