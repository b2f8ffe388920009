// The reading side of a data merge's chunk copy, which both mergers share. The chunks come in the
// order of their old offsets, so that the old files are read from front to back; chunks that lie
// close together in one file are read at once, up to a few MiB, and the system hears of the next
// reads before they are made, so that it reads while the merge writes.
//
//   CChunkCopy copy(source);
//   QX_TRY(copy.Copy(chunks, [&](const ChunkRecord& chunk, ConstBytes stored) { ... }));
//
// The bytes between two chunks of one read are read and passed over. A chunk whose place the source
// does not know, or which passes the end of its file, is read alone, so that its failure is the one
// that the source gives. Runs on the merge's thread, which a stop request ends.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "Fenwock/mergecommonlib/MergeCache.h"

namespace fenwock {

// The old image, in the logical address space of its data, made of files (block files, volumes)
// that each hold one stretch of it.
class CChunkSource {
 public:
  // The bytes that a chunk takes in its file: its stored length, with a cipher's padding.
  virtual size_t ReadLength(const ChunkRecord& chunk) const = 0;

  // Where the file that holds the offset ends; -1 when no file holds it.
  virtual int64_t FileEnd(int64_t s64Offset) const = 0;

  // Exactly the buffer's bytes from the offset, all in one file.
  virtual Result Read(int64_t s64Offset, Bytes buffer) = 0;

  // A hint that the range, all in one file, will be read soon.
  virtual void WillRead(int64_t s64Offset, int64_t s64Length) = 0;

 protected:
  ~CChunkSource() = default;
};

class CChunkCopy {
 public:
  // The largest read of several chunks, and so the buffer that the copy takes for the length of a
  // merge; a larger chunk is read alone, into a buffer grown for it.
  static constexpr size_t kReadSize = size_t{4} << 20;
  // A gap up to this between two chunks is read along with them rather than split the read.
  static constexpr int64_t kLargestGap = int64_t{16} << 10;
  // How far past the read that is being made the system is told of the reads to come.
  static constexpr int64_t kReadAhead = int64_t{16} << 20;
  static constexpr size_t kRunsAhead = 64;
  // The stop flag is read before each read and after each of so many chunks.
  static constexpr size_t kChunksPerStopCheck = 256;

  // Gets each chunk's stored bytes, for every record in the order given: also for a second record
  // of the same offset.
  using Take = std::function<Result(const ChunkRecord& chunk, ConstBytes stored)>;

  // Chunks take at most nLargestChunk bytes in their files.
  CChunkCopy(CChunkSource& source, size_t nLargestChunk)
      : m_source(source), m_nLargestChunk(nLargestChunk) {}

  // Kind::InvalidData when the copy comes to a larger chunk, Kind::CreationFailed when the buffer
  // cannot be had; the first failure of the source or of take ends the copy.
  Result Copy(std::span<const ChunkRecord> chunks, const Take& take);

 private:
  // The chunks [nFirst, nEnd) and the bytes that one read takes for them.
  struct Run {
    size_t nFirst;
    size_t nEnd;
    int64_t s64Start;
    int64_t s64End;
  };

  Run PlanRun(std::span<const ChunkRecord> chunks, size_t nFirst) const;
  // Room for at least n bytes.
  Result Reserve(size_t nBytes);

  CChunkSource& m_source;
  const size_t m_nLargestChunk;
  std::unique_ptr<uint8_t[]> m_spBuffer;
  size_t m_nBufferSize = 0;
};

}  // namespace fenwock
