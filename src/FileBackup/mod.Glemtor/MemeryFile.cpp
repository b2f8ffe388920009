/*
 * Holds a file's contents in fixed-size pages in memory and moves pages to a backing file when
 * memory or the page limit runs out. Write makes the page it needs resident, which may spill the
 * page that has been resident longest, and writes straight to the backing file if no buffer can be
 * had. Read takes each piece from memory, from the backing file or, for pages never written, as
 * zeros. The logical position and size are kept here, apart from the backing file's own position,
 * so each backing access seeks first.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "FileBackup/mod.Glemtor/FbFile.h"
#include "Platform/System.h"
#include "Utility/Log.h"

namespace fenwock {

bool CheckAvailableMemory(uint64_t u64Minimum) {
  const std::optional<uint64_t> available = platform::AvailablePhysicalMemory();
  // An amount that can't be determined counts as too little, and exactly the minimum is not enough
  // either.
  if (available && *available > u64Minimum) return true;
  // Below the minimum, so both fit the line's 32 bits when the minimum does.
  LogFailure(u"Glemtor : resource is infufficient: Minimum %d bytes > Available %d bytes.\n",
             static_cast<uint32_t>(u64Minimum), static_cast<uint32_t>(available.value_or(0)));
  return false;
}

Result CFbMemeryFile::Open(WStringView path, FbOpenMode mode) {
  if (path.empty() || path.size() >= kMaxImgPath) {
    return ReportFoundError(MakeResult(Kind::InvalidArgument));
  }
  // Without a backing file the pages alone have to do, until one must be spilled.
  m_bBacked = !Failed(ReportIfFailed(m_backing.Open(path, mode, false, true)));
  return kOk;
}

Result CFbMemeryFile::Close() {
  Ignore(m_backing.Close());
  m_bBacked = false;
  m_pages.clear();
  m_resident.clear();
  m_s64Position = 0;
  m_s64Size = 0;
  return kOk;
}

Result CFbMemeryFile::Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) {
  const int64_t s64Base = origin == SeekOrigin::Begin     ? 0
                          : origin == SeekOrigin::Current ? m_s64Position
                                                          : m_s64Size;
  // A target before the start leaves the position unchanged.
  if (s64Base + s64Offset < 0) return MakeResult(Kind::SeekFailed);
  m_s64Position = s64Base + s64Offset;
  s64Position = m_s64Position;
  // A target past the end is reported as a failure, but the position has moved. With a size of
  // 100, seeking to 150 returns SeekFailed, and a following Write still starts at 150.
  return m_s64Position > m_s64Size ? MakeResult(Kind::SeekFailed) : kOk;
}

Result CFbMemeryFile::SetSize(int64_t s64Size) {
  if (s64Size < 0) return MakeResult(Kind::InvalidArgument);
  // Only the logical end moves: no page is freed or allocated, and the position stays put.
  m_s64Size = s64Size;
  return kOk;
}

Result CFbMemeryFile::Reserve(int64_t s64Length, int64_t& s64Offset) {
  // The range starts at the old end: with a size of 4096, reserving 512 gives offset 4096 and a
  // size of 4608. Nothing is written, so pages not yet touched read as zeros.
  s64Offset = m_s64Size;
  m_s64Size += s64Length;
  return kOk;
}

Result CFbMemeryFile::Spill(size_t nPage, std::unique_ptr<uint8_t[]>& spFreed) {
  Page& page = m_pages[nPage];
  if (!m_bBacked) return ReportFoundError(MakeResult(Kind::CreationFailed));
  int64_t s64Position = 0;
  QX_TRY(ReportIfFailed(
      m_backing.Seek(static_cast<int64_t>(nPage * kPageSize), SeekOrigin::Begin, s64Position)));
  size_t nWritten = 0;
  QX_TRY(ReportIfFailed(m_backing.Write({page.spData.get(), kPageSize}, nWritten)));
  page.bSpilled = true;
  // The buffer is handed over only after the write succeeded; on failure the page keeps its data
  // and stays resident.
  spFreed = std::move(page.spData);
  return kOk;
}

Result CFbMemeryFile::MakeResident(size_t nPage, bool bLoad) {
  std::unique_ptr<uint8_t[]> spData;
  // The limit is tested first, so that the memory query and its log line are skipped once the
  // limit is reached.
  if (m_resident.size() < m_nMaxResident && CheckAvailableMemory(kMinAvailableMemory)) {
    spData.reset(new (std::nothrow) uint8_t[kPageSize]);
  }
  if (!spData && !m_resident.empty()) {
    // The victim is the page that became resident first; later use doesn't change the order. With
    // a limit of 2 and pages 0 and 1 resident, a write to page 2 spills page 0, takes over its
    // buffer and leaves 1 and 2 in the list.
    QX_TRY(Spill(m_resident.front(), spData));
    m_resident.pop_front();
  }
  // Success without a buffer is possible, so the caller has to look at spData again.
  if (!spData) return kOk;
  Page& page = m_pages[nPage];
  page.spData = std::move(spData);
  // A reused buffer still holds the spilled page's bytes, which would otherwise show up in this
  // one.
  std::memset(page.spData.get(), 0, kPageSize);
  m_resident.push_back(nPage);
  if (!bLoad || !page.bSpilled) return kOk;
  int64_t s64Position = 0;
  QX_TRY(ReportIfFailed(
      m_backing.Seek(static_cast<int64_t>(nPage * kPageSize), SeekOrigin::Begin, s64Position)));
  size_t nRead = 0;
  // A short read is accepted, as the backing file may end inside this page; the remainder keeps
  // the zeros set above.
  return ReportIfFailed(m_backing.Read({page.spData.get(), kPageSize}, nRead));
}

Result CFbMemeryFile::WriteBacking(ConstBytes data) {
  if (!m_bBacked) return ReportFoundError(MakeResult(Kind::CreationFailed));
  int64_t s64Position = 0;
  QX_TRY(ReportIfFailed(m_backing.Seek(m_s64Position, SeekOrigin::Begin, s64Position)));
  size_t nWritten = 0;
  QX_TRY(ReportIfFailed(m_backing.Write(data, nWritten)));
  if (nWritten != data.size()) return ReportFoundError(MakeResult(Kind::WriteFailed));
  // The mark sends later reads of this page to the backing file. Write has already grown m_pages
  // to include it.
  m_pages[static_cast<size_t>(m_s64Position) / kPageSize].bSpilled = true;
  return kOk;
}

Result CFbMemeryFile::Read(Bytes buffer, size_t& nRead) {
  nRead = 0;
  // Reading at or past the end gives kOk with nRead at 0.
  while (nRead < buffer.size() && m_s64Position < m_s64Size) {
    const auto nPage = static_cast<size_t>(m_s64Position) / kPageSize;
    if (nPage >= kMaxPages) return ReportFoundError(MakeResult(Kind::CreationFailed));
    const size_t nAt = static_cast<size_t>(m_s64Position) % kPageSize;
    // A piece never crosses a page: 10 bytes starting 4 before a page's end are read as 4 and then
    // 6.
    const size_t nChunk = std::min(
        {buffer.size() - nRead, kPageSize - nAt, static_cast<size_t>(m_s64Size - m_s64Position)});
    uint8_t* pTo = buffer.data() + nRead;
    // Memory is tried before the backing file, because a page that was spilled and loaded again
    // may have newer bytes in memory. Pages beyond m_pages occur when the size was raised without
    // writing.
    if (nPage < m_pages.size() && m_pages[nPage].spData) {
      std::memcpy(pTo, m_pages[nPage].spData.get() + nAt, nChunk);
    } else if (nPage < m_pages.size() && m_pages[nPage].bSpilled) {
      int64_t s64Position = 0;
      QX_TRY(ReportIfFailed(m_backing.Seek(m_s64Position, SeekOrigin::Begin, s64Position)));
      size_t nGot = 0;
      QX_TRY(ReportIfFailed(m_backing.Read({pTo, nChunk}, nGot)));
      if (nGot != nChunk) return ReportFoundError(MakeResult(Kind::ReadFailed));
    } else {
      std::memset(pTo, 0, nChunk);  // never written
    }
    nRead += nChunk;
    m_s64Position += static_cast<int64_t>(nChunk);
  }
  return kOk;
}

Result CFbMemeryFile::Write(ConstBytes data, size_t& nWritten) {
  nWritten = 0;
  if (data.empty()) return MakeResult(Kind::InvalidArgument);
  while (nWritten < data.size()) {
    const auto nPage = static_cast<size_t>(m_s64Position) / kPageSize;
    if (nPage >= kMaxPages) return ReportFoundError(MakeResult(Kind::CreationFailed));
    if (nPage >= m_pages.size()) m_pages.resize(nPage + 1);
    // The old contents are loaded since the write may cover just part of the page.
    if (!m_pages[nPage].spData) QX_TRY(MakeResident(nPage, true));
    const size_t nAt = static_cast<size_t>(m_s64Position) % kPageSize;
    const size_t nChunk = std::min(data.size() - nWritten, kPageSize - nAt);
    if (m_pages[nPage].spData) {
      std::memcpy(m_pages[nPage].spData.get() + nAt, data.data() + nWritten, nChunk);
    } else {
      QX_TRY(WriteBacking(data.subspan(nWritten, nChunk)));
    }
    nWritten += nChunk;
    m_s64Position += static_cast<int64_t>(nChunk);
    // Position and size advance with each piece, so after a failure they match nWritten and the
    // caller can go on from there.
    m_s64Size = std::max(m_s64Size, m_s64Position);
  }
  return kOk;
}

}  // namespace fenwock
