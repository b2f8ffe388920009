#include "Fenwock/mergecommonlib/ChunkCopy.h"

#include <algorithm>
#include <deque>
#include <new>

#include "Fenwock/mergecommonlib/Progress.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

// Far beyond any chain: a table entry that places a chunk outside it is damage, and below it no
// sum of an offset and a chunk's length can overflow.
constexpr int64_t kFarBeyondAnyChain = int64_t{1} << 61;

bool IsChunkWithinReach(const ChunkRecord& chunk) {
  return chunk.s64Offset >= -kFarBeyondAnyChain && chunk.s64Offset <= kFarBeyondAnyChain;
}

}  // namespace

// A chunk joins the run while the run stays in the chunk's file and within kReadSize, and the gap
// before the chunk is small. A chunk at an offset that the run holds already (a second record of
// a chunk) leaves no gap; one before the run's start, or one that is too large, starts a run of
// its own.
CChunkCopy::Run CChunkCopy::PlanRun(std::span<const ChunkRecord> chunks, size_t nFirst) const {
  const ChunkRecord& first = chunks[nFirst];
  const size_t nFirstLength = m_source.ReadLength(first);
  Run run{nFirst, nFirst + 1, first.s64Offset,
          first.s64Offset + static_cast<int64_t>(nFirstLength)};
  const int64_t s64FileEnd = m_source.FileEnd(run.s64Start);
  if (s64FileEnd < run.s64End || nFirstLength > m_nLargestChunk) return run;
  for (; run.nEnd < chunks.size(); ++run.nEnd) {
    const ChunkRecord& chunk = chunks[run.nEnd];
    const size_t nLength = m_source.ReadLength(chunk);
    const int64_t s64NewEnd = std::max(run.s64End, chunk.s64Offset + static_cast<int64_t>(nLength));
    if (chunk.s64Offset < run.s64Start || chunk.s64Offset > run.s64End + kLargestGap ||
        nLength > m_nLargestChunk || s64NewEnd > s64FileEnd ||
        s64NewEnd - run.s64Start > static_cast<int64_t>(kReadSize)) {
      break;
    }
    run.s64End = s64NewEnd;
  }
  return run;
}

Result CChunkCopy::Reserve(size_t nBytes) {
  if (nBytes <= m_nBufferSize) return kOk;
  // Not filled: the pages come only as reads use them.
  const size_t nSize = std::max(nBytes, kReadSize);
  m_spBuffer.reset(new (std::nothrow) uint8_t[nSize]);
  m_nBufferSize = m_spBuffer ? nSize : 0;
  return m_spBuffer ? kOk : Fail(Kind::CreationFailed);
}

Result CChunkCopy::Copy(std::span<const ChunkRecord> chunks, CChunkSink& sink) {
  if (!std::ranges::all_of(chunks, IsChunkWithinReach)) return Fail(Kind::InvalidData);
  // The runs that the system has been told of, the one to read first.
  std::deque<Run> ahead;
  const auto tell = [&](const Run& run) {
    m_source.WillRead(run.s64Start, run.s64End - run.s64Start);
  };
  int64_t s64FileEnd = -1;
  for (size_t nNext = 0; !ahead.empty() || nNext < chunks.size();) {
    while (nNext < chunks.size() &&
           (ahead.empty() || (ahead.size() < kRunsAhead &&
                              ahead.back().s64End - ahead.front().s64Start < kReadAhead))) {
      ahead.push_back(PlanRun(chunks, nNext));
      tell(ahead.back());
      nNext = ahead.back().nEnd;
    }
    const Run run = ahead.front();
    ahead.pop_front();
    QX_TRY(CheckStop());
    const auto nLength = static_cast<size_t>(run.s64End - run.s64Start);
    if (run.nEnd == run.nFirst + 1 && nLength > m_nLargestChunk) return Fail(Kind::InvalidData);
    // The first read of a file opens it: what it was told before is told again, from the rest of
    // this run on.
    bool bOpened = run.s64Start < s64FileEnd;
    const auto read = [&](int64_t s64Offset, Bytes buffer) {
      QX_TRY(m_source.Read(s64Offset, buffer));
      if (!bOpened) {
        bOpened = true;
        s64FileEnd = m_source.FileEnd(run.s64Start);
        const int64_t s64ReadEnd = s64Offset + static_cast<int64_t>(buffer.size());
        if (s64ReadEnd < run.s64End) m_source.WillRead(s64ReadEnd, run.s64End - s64ReadEnd);
        for (const Run& later : ahead) tell(later);
      }
      return kOk;
    };
    QX_TRY(CopyRun(chunks, run, sink, read));
  }
  return kOk;
}

// Each chunk is offered to the sink once. An admitted chunk and those right after it in the file
// that the sink also admits, as many as the place that it gives holds, are read there in one and
// written from there. A chunk that is larger than its place is read alone into the buffer; from a
// chunk that the sink gives no place, the rest of the run is.
Result CChunkCopy::CopyRun(std::span<const ChunkRecord> chunks, const Run& run, CChunkSink& sink,
                           const std::function<Result(int64_t, Bytes)>& read) {
  const auto checkStop = [&](size_t i) {
    const bool bDue = i > run.nFirst && (i - run.nFirst) % kChunksPerStopCheck == 0;
    return bDue ? CheckStop() : kOk;
  };
  // Where the bytes in the buffer begin, once it holds the rest of the run.
  std::optional<int64_t> s64Buffered;
  // A chunk that the sink refused when it was asked ahead.
  size_t nRefused = SIZE_MAX;
  for (size_t i = run.nFirst; i < run.nEnd;) {
    QX_TRY(checkStop(i));
    const ChunkRecord& chunk = chunks[i];
    // The record is packed: its offset is taken by value, never bound by reference.
    const int64_t s64Offset = chunk.s64Offset;
    bool bAdmitted = false;
    if (i != nRefused) QX_TRY(sink.Admit(chunk, bAdmitted));
    const size_t nLength = m_source.ReadLength(chunk);
    std::optional<Bytes> place;
    if (bAdmitted && nLength > 0 && !s64Buffered) QX_TRY(sink.Place(nLength, place));
    if (!bAdmitted || nLength == 0) {
      if (bAdmitted) QX_TRY(sink.Write(chunk, {}));
      ++i;
    } else if (s64Buffered || !place) {
      if (!s64Buffered) {
        const auto nRest = static_cast<size_t>(run.s64End - s64Offset);
        QX_TRY(Reserve(nRest));
        QX_TRY(read(s64Offset, {m_spBuffer.get(), nRest}));
        s64Buffered = s64Offset;
      }
      const auto nAt = static_cast<size_t>(s64Offset - *s64Buffered);
      QX_TRY(sink.Write(chunk, {m_spBuffer.get() + nAt, nLength}));
      ++i;
    } else if (place->size() < nLength) {
      QX_TRY(Reserve(nLength));
      QX_TRY(read(s64Offset, {m_spBuffer.get(), nLength}));
      QX_TRY(sink.Write(chunk, {m_spBuffer.get(), nLength}));
      ++i;
    } else {
      size_t nEnd = i + 1;
      size_t nBytes = nLength;
      for (; nEnd < run.nEnd; ++nEnd) {
        const ChunkRecord& next = chunks[nEnd];
        const size_t nNext = m_source.ReadLength(next);
        if (next.s64Offset != s64Offset + static_cast<int64_t>(nBytes) || nNext == 0 ||
            nNext > place->size() - nBytes) {
          break;
        }
        bool bNextAdmitted = false;
        QX_TRY(sink.Admit(next, bNextAdmitted));
        if (!bNextAdmitted) {
          nRefused = nEnd;
          break;
        }
        nBytes += nNext;
      }
      QX_TRY(read(s64Offset, place->first(nBytes)));
      for (size_t nAt = 0; i < nEnd; ++i) {
        if (nAt > 0) QX_TRY(checkStop(i));
        const size_t nChunk = m_source.ReadLength(chunks[i]);
        QX_TRY(sink.Write(chunks[i], place->subspan(nAt, nChunk)));
        nAt += nChunk;
      }
    }
  }
  return kOk;
}

}  // namespace fenwock
