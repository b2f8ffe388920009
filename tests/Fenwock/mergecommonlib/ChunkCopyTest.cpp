// A data merge's chunk copy, against a source and a writer of its own: which reads it makes, that
// the system hears of each before it is made, that every chunk gets its own bytes, and that a
// writer with a cache gets them where they go in it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Fenwock/mergecommonlib/ChunkCopy.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Utility/WriteCache.h"

namespace fenwock::test {
namespace {

using Range = std::pair<int64_t, int64_t>;  // offset and length

uint8_t ByteAt(int64_t s64Offset) { return static_cast<uint8_t>(s64Offset * 131 >> 3); }

// The bytes that the copy handed over for the chunk are those that the source holds at its offset.
void ExpectBytesOf(const ChunkRecord& chunk, ConstBytes stored) {
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != ByteAt(chunk.s64Offset + static_cast<int64_t>(i))) {
      ADD_FAILURE() << "byte " << i << " of the chunk at " << chunk.s64Offset;
      return;
    }
  }
}

// Files that each hold a stretch of the address space, whose bytes tell their offset. As with the
// mergers' files, a file hears of hints only once a read has opened it; a read within a range that
// it heard of counts as told.
class FakeSource final : public CChunkSource {
 public:
  FakeSource(std::vector<Range> files, bool bCipher)
      : m_files(std::move(files)), m_bCipher(bCipher) {}

  size_t ReadLength(const ChunkRecord& chunk) const override {
    return m_bCipher ? (chunk.nStoredLength + 15) / 16 * 16 : chunk.nStoredLength;
  }
  int64_t FileEnd(int64_t s64Offset) const override {
    for (const auto& [s64Start, s64Length] : m_files) {
      if (s64Offset >= s64Start && s64Offset < s64Start + s64Length) return s64Start + s64Length;
    }
    return -1;
  }
  Result Read(int64_t s64Offset, Bytes buffer) override {
    reads.emplace_back(s64Offset, static_cast<int64_t>(buffer.size()));
    const auto [s64Start, s64Length] = reads.back();
    const bool bHinted = std::ranges::any_of(hints, [&](const Range& hint) {
      return hint.first <= s64Start && s64Start + s64Length <= hint.first + hint.second;
    });
    if (!bHinted && m_opened.contains(FileEnd(s64Offset))) unhinted.push_back(reads.back());
    m_opened.insert(FileEnd(s64Offset));
    if (FileEnd(s64Offset) < s64Offset + static_cast<int64_t>(buffer.size())) {
      return MakeResult(Kind::ReadFailed);
    }
    for (size_t i = 0; i < buffer.size(); ++i)
      buffer[i] = ByteAt(s64Offset + static_cast<int64_t>(i));
    return kOk;
  }
  void WillRead(int64_t s64Offset, int64_t s64Length) override {
    if (m_opened.contains(FileEnd(s64Offset))) hints.emplace_back(s64Offset, s64Length);
  }

  std::vector<Range> reads, hints, unhinted;

 private:
  const std::vector<Range> m_files;
  const bool m_bCipher;
  std::set<int64_t> m_opened;  // by their ends
};

// Hands every chunk to take; it has no cache, so the copy reads into its own buffer.
class TakeAll final : public CChunkSink {
 public:
  using Take = std::function<Result(const ChunkRecord&, ConstBytes)>;
  explicit TakeAll(Take take) : m_take(std::move(take)) {}

  Result Admit(const ChunkRecord&, bool& bAdmitted) override {
    bAdmitted = true;
    return kOk;
  }
  Result Place(size_t, std::optional<Bytes>& place) override {
    place = std::nullopt;
    return kOk;
  }
  Result Write(const ChunkRecord& chunk, ConstBytes stored) override {
    return m_take(chunk, stored);
  }

 private:
  const Take m_take;
};

// Appends the chunks that it admits through a write cache of 4 MiB, as the mergers' writers do: it
// places the next chunks in the cache's free end, and checks each chunk's bytes as it comes.
class CacheSink final : public CChunkSink {
 public:
  // It refuses the chunks of the indices given, and places only so many times.
  CacheSink(std::span<const ChunkRecord> chunks, std::set<size_t> refused = {},
            size_t nPlaces = SIZE_MAX)
      : m_chunks(chunks), m_refused(std::move(refused)), m_nPlaces(nPlaces) {}

  Result Admit(const ChunkRecord& chunk, bool& bAdmitted) override {
    bAdmitted = !m_refused.contains(static_cast<size_t>(&chunk - m_chunks.data()));
    return kOk;
  }
  Result Place(size_t, std::optional<Bytes>& place) override {
    place = m_nPlaces-- > 0 ? std::optional(m_cache.Free()) : std::nullopt;
    return kOk;
  }
  Result Write(const ChunkRecord& chunk, ConstBytes stored) override {
    ExpectBytesOf(chunk, stored);
    if (!stored.empty() && stored.data() == m_cache.Free().data()) ++nInPlace;
    written.push_back(static_cast<size_t>(&chunk - m_chunks.data()));
    if (onWrite) onWrite();
    size_t nAccepted = 0;
    return m_cache.Write(stored, nAccepted);
  }
  std::vector<uint8_t> File() {
    EXPECT_EQ(m_cache.Drain(), kOk);
    return m_file;
  }

  std::vector<size_t> written;
  size_t nInPlace = 0;
  std::function<void()> onWrite;

 private:
  const std::span<const ChunkRecord> m_chunks;
  const std::set<size_t> m_refused;
  size_t m_nPlaces;
  std::vector<uint8_t> m_file;
  CWriteCache m_cache{0, [this](ConstBytes data, size_t& nTaken) {
                        m_file.insert(m_file.end(), data.begin(), data.end());
                        nTaken = data.size();
                        return kOk;
                      }};
};

std::vector<ChunkRecord> Chunks(std::initializer_list<Range> ranges) {
  std::vector<ChunkRecord> chunks;
  for (const auto& [s64Offset, s64Length] : ranges) {
    chunks.push_back({static_cast<uint32_t>(s64Length), s64Offset});
  }
  return chunks;
}

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGap = CChunkCopy::kLargestGap;

TEST(ChunkCopy, ReadsChunksThatLieCloseInOneReadWithinAFile) {
  struct Case {
    const char* szName;
    std::vector<Range> files;
    std::vector<ChunkRecord> chunks;
    std::vector<Range> reads;
    bool bCipher = false;
    Kind failure = Kind::None;
  };
  const Case cases[] = {
      {"next to each other", {{0, 1000}}, Chunks({{0, 100}, {100, 100}, {200, 50}}), {{0, 250}}},
      {"a small gap is read along",
       {{0, kMiB}},
       Chunks({{0, 100}, {100 + kGap, 100}}),
       {{0, 200 + kGap}}},
      {"a larger gap splits the read",
       {{0, kMiB}},
       Chunks({{0, 100}, {101 + kGap, 100}}),
       {{0, 100}, {101 + kGap, 100}}},
      {"never past a file's end",
       {{0, 250}, {250, 1000}},
       Chunks({{0, 100}, {100, 100}, {200, 50}, {250, 100}}),
       {{0, 250}, {250, 100}}},
      {"never more than a read holds",
       {{0, 8 * kMiB}},
       Chunks({{0, kMiB}, {kMiB, kMiB}, {2 * kMiB, kMiB}, {3 * kMiB, kMiB}, {4 * kMiB, kMiB}}),
       {{0, 4 * kMiB}, {4 * kMiB, kMiB}}},
      {"a second record of a chunk is read once",
       {{0, 1000}},
       Chunks({{0, 100}, {0, 100}, {100, 100}}),
       {{0, 200}}},
      {"out of order starts a read",
       {{0, 1000}},
       Chunks({{500, 100}, {0, 100}, {100, 100}}),
       {{500, 100}, {0, 200}}},
      {"with a cipher's padding", {{0, 1000}}, Chunks({{0, 100}, {112, 100}}), {{0, 224}}, true},
      {"a chunk larger than a read is read alone",
       {{0, 16 * kMiB}},
       Chunks({{0, 100}, {100, 6 * kMiB}, {100 + 6 * kMiB, 100}}),
       {{0, 100}, {100, 6 * kMiB}, {100 + 6 * kMiB, 100}}},
      {"a chunk that passes its file's end is read alone and fails",
       {{0, 100}},
       Chunks({{0, 50}, {60, 100}}),
       {{0, 50}, {60, 100}},
       false,
       Kind::ReadFailed},
      {"a chunk in no file is read alone and fails",
       {{0, 100}},
       Chunks({{0, 50}, {200, 10}}),
       {{0, 50}, {200, 10}},
       false,
       Kind::ReadFailed},
      {"a chunk above the largest is refused unread",
       {{0, 64 * kMiB}},
       Chunks({{0, 100}, {100, 8 * kMiB + 1}}),
       {{0, 100}},
       false,
       Kind::InvalidData},
      // A table entry that a forger set to the largest offset; the sums of a run would overflow.
      {"a chunk beyond any chain is refused before anything is read",
       {{0, 100}},
       Chunks({{0, 50}, {INT64_MAX, 10}}),
       {},
       false,
       Kind::InvalidData},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    FakeSource source(test.files, test.bCipher);
    CChunkCopy copy(source, 8 * kMiB);
    std::vector<size_t> taken;
    TakeAll sink([&](const ChunkRecord& chunk, ConstBytes stored) {
      EXPECT_EQ(stored.size(), source.ReadLength(chunk));
      ExpectBytesOf(chunk, stored);
      taken.push_back(&chunk - test.chunks.data());
      return kOk;
    });
    EXPECT_EQ(KindOf(copy.Copy(test.chunks, sink)), test.failure);
    EXPECT_EQ(source.reads, test.reads);
    EXPECT_EQ(source.unhinted, std::vector<Range>{});
    if (test.failure == Kind::None) {
      std::vector<size_t> all(test.chunks.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      EXPECT_EQ(taken, all);
    }
  }
}

// A writer with a cache gets each chunk's bytes read straight into it, a stretch of chunks without
// a gap in one read; the bytes between chunks are not read.
TEST(ChunkCopy, ReadsChunksStraightIntoTheWritersCache) {
  struct Case {
    const char* szName;
    std::vector<Range> files;
    std::vector<ChunkRecord> chunks;
    std::vector<Range> reads;
    size_t nInPlace;
    std::set<size_t> refused;
    size_t nPlaces = SIZE_MAX;
    bool bCipher = false;
  };
  const int64_t s64Half = 3 * kMiB / 2;
  const Case cases[] = {
      {"next to each other", {{0, 1000}}, Chunks({{0, 100}, {100, 100}, {200, 50}}), {{0, 250}}, 3},
      {"the bytes of a gap are not read",
       {{0, kMiB}},
       Chunks({{0, 100}, {150, 100}}),
       {{0, 100}, {150, 100}},
       2},
      {"a chunk larger than the cache's free end is read alone and copied",
       {{0, 8 * kMiB}},
       Chunks({{0, s64Half}, {s64Half, s64Half}, {2 * s64Half, s64Half}, {3 * s64Half, s64Half}}),
       {{0, 2 * s64Half}, {2 * s64Half, s64Half}, {3 * s64Half, s64Half}},
       3},
      {"a refused chunk is not read",
       {{0, 1000}},
       Chunks({{0, 100}, {100, 100}, {200, 100}}),
       {{0, 100}, {200, 100}},
       2,
       {1}},
      {"a refused second record of a chunk",
       {{0, 1000}},
       Chunks({{0, 100}, {0, 100}, {100, 100}}),
       {{0, 100}, {100, 100}},
       2,
       {1}},
      {"with a cipher's padding",
       {{0, 1000}},
       Chunks({{0, 100}, {112, 100}}),
       {{0, 224}},
       2,
       {},
       SIZE_MAX,
       true},
      {"the rest of the run is read into the buffer from the first chunk without a place",
       {{0, 1000}},
       Chunks({{0, 100}, {100, 100}, {300, 100}, {400, 100}}),
       {{0, 200}, {300, 200}},
       2,
       {},
       1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    FakeSource source(test.files, test.bCipher);
    CChunkCopy copy(source, 8 * kMiB);
    CacheSink sink(test.chunks, test.refused, test.nPlaces);
    ASSERT_EQ(copy.Copy(test.chunks, sink), kOk);
    EXPECT_EQ(source.reads, test.reads);
    EXPECT_EQ(source.unhinted, std::vector<Range>{});
    EXPECT_EQ(sink.nInPlace, test.nInPlace);
    std::vector<size_t> admitted;
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < test.chunks.size(); ++i) {
      if (test.refused.contains(i)) continue;
      admitted.push_back(i);
      const ChunkRecord& chunk = test.chunks[i];
      for (size_t n = 0; n < source.ReadLength(chunk); ++n) {
        stream.push_back(ByteAt(chunk.s64Offset + static_cast<int64_t>(n)));
      }
    }
    EXPECT_EQ(sink.written, admitted);
    EXPECT_EQ(sink.File(), stream);
  }
}

// Once a file is open, it hears of the reads that follow the one being made, up to a window ahead.
TEST(ChunkCopy, TellsOfTheReadsAheadWithinAWindow) {
  const int64_t s64Chunk = 512 << 10;
  std::vector<ChunkRecord> chunks;
  for (int64_t s64At = 0; s64At < 64 * kMiB; s64At += s64Chunk) {
    chunks.push_back({static_cast<uint32_t>(s64Chunk), s64At});
  }
  FakeSource source({{0, 64 * kMiB}}, false);
  CChunkCopy copy(source, 8 * kMiB);
  std::set<Range> toldAtFirstTake;
  TakeAll sink([&](const ChunkRecord&, ConstBytes) {
    if (toldAtFirstTake.empty()) toldAtFirstTake.insert(source.hints.begin(), source.hints.end());
    return kOk;
  });
  ASSERT_EQ(copy.Copy(chunks, sink), kOk);
  EXPECT_EQ(source.reads.size(), 16U);
  // The window holds the read that is made and those that follow it.
  EXPECT_EQ(toldAtFirstTake.size(),
            static_cast<size_t>(CChunkCopy::kReadAhead / CChunkCopy::kReadSize) - 1);
}

// A stop request ends the copy before its next read, and within a read after a batch of chunks.
TEST(ChunkCopy, AStopEndsTheCopySoon) {
  std::vector<ChunkRecord> chunks;
  for (int64_t s64At = 0; s64At < 2 * kMiB; s64At += 1024) chunks.push_back({1024, s64At});
  chunks.push_back({1024, 2 * kMiB + 4 * kGap});
  for (const bool bCache : {false, true}) {
    for (const size_t nStopAt : {size_t{0}, size_t{10}, size_t{1500}, size_t{2047}}) {
      SCOPED_TRACE(testing::Message() << nStopAt << (bCache ? ", into a cache" : ""));
      FakeSource source({{0, 2 * kMiB}, {2 * kMiB + 4 * kGap, kMiB}}, false);
      CChunkCopy copy(source, kMiB);
      size_t nTaken = 0;
      const auto count = [&] {
        if (nTaken++ == nStopAt) SetStop(true);
      };
      TakeAll all([&](const ChunkRecord&, ConstBytes) {
        count();
        return kOk;
      });
      CacheSink cached(chunks);
      cached.onWrite = count;
      const Result result = bCache ? copy.Copy(chunks, cached) : copy.Copy(chunks, all);
      SetStop(false);
      EXPECT_EQ(KindOf(result), Kind::Stopped);
      const size_t nBatch = CChunkCopy::kChunksPerStopCheck;
      EXPECT_EQ(nTaken, (nStopAt / nBatch + 1) * nBatch);
    }
  }
}

}  // namespace
}  // namespace fenwock::test
