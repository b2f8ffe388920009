// A data merge's chunk copy, which both mergers share. The chunks come in the order of their old
// offsets, so that the old files are read from front to back; the system hears of the reads to come
// before they are made, so that it reads while the merge writes.
//
//   CChunkCopy copy(source, nLargestChunk);
//   QX_TRY(copy.Copy(chunks, sink));
//
// Chunks that lie close together in one file make a run, of up to a few MiB, that the system is
// told of at once. Where the writer can say where in its cache the next bytes go, the chunks of a
// run that follow one another without a gap are read straight there, and written from there
// uncopied; otherwise the run is read into the copy's own buffer, the bytes between its chunks with
// it, and each chunk is written from that. A chunk whose place the source does not know, or which
// passes the end of its file, is read alone, so that its failure is the one that the source gives.
// Runs on the merge's thread, which a stop request ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"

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

// Where the copied chunks go, one after the other, in the order in which they come.
class CChunkSink {
 public:
  // Whether the chunk is to be written: false for one that has a copy already, which the chunk
  // must agree with. A failure ends the copy.
  virtual Result Admit(const ChunkRecord& chunk, bool& bAdmitted) = 0;

  // Readies the writer for an admitted chunk of nLength bytes, as writing it would; then where in
  // the writer's cache that chunk's bytes, and those of chunks written right after it, may be put
  // so that Write takes them where they lie. It may be smaller than the chunk, or empty, while the
  // cache is nearly full; nothing when the writer has no such cache.
  virtual Result Place(size_t nLength, std::optional<Bytes>& place) = 0;

  // Writes an admitted chunk: its stored bytes, which may lie where Place said.
  virtual Result Write(const ChunkRecord& chunk, ConstBytes stored) = 0;

 protected:
  ~CChunkSink() = default;
};

// The end of a new image: each admitted chunk goes after the one before, and the merge cache learns
// where it went. A family's sink says which chunks it admits. The writer has PrepareData, as
// CChunkSink::Place, and WriteData, which gives the new offset; refuse makes the family's failure
// for a chunk whose new place is known already.
template <class Writer>
class CNewImageSinkT : public CChunkSink {
 public:
  CNewImageSinkT(Writer& writer, Result (*pfnRefuse)())
      : m_writer(writer), m_pfnRefuse(pfnRefuse) {}

  Result Place(size_t nLength, std::optional<Bytes>& place) override {
    return m_writer.PrepareData(nLength, place);
  }
  Result Write(const ChunkRecord& chunk, ConstBytes stored) override {
    int64_t s64NewOffset = 0;
    QX_TRY(m_writer.WriteData(stored, s64NewOffset));
    if (!AddMergeCachePair(chunk, s64NewOffset)) return m_pfnRefuse();
    AddMergeDataProgress(chunk.nStoredLength);
    return kOk;
  }

 protected:
  ~CNewImageSinkT() = default;

 private:
  Writer& m_writer;
  Result (*const m_pfnRefuse)();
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

  // Chunks take at most nLargestChunk bytes in their files.
  CChunkCopy(CChunkSource& source, size_t nLargestChunk)
      : m_source(source), m_nLargestChunk(nLargestChunk) {}

  // Offers the sink every record in the order given, also a second record of the same offset, and
  // writes each that it admits with the chunk's stored bytes. Kind::InvalidData when the copy
  // comes to a larger chunk, Kind::CreationFailed when the buffer cannot be had; the first failure
  // of the source or of the sink ends the copy.
  Result Copy(std::span<const ChunkRecord> chunks, CChunkSink& sink);

 private:
  // The chunks [nFirst, nEnd) and the bytes that one read takes for them.
  struct Run {
    size_t nFirst;
    size_t nEnd;
    int64_t s64Start;
    int64_t s64End;
  };

  Run PlanRun(std::span<const ChunkRecord> chunks, size_t nFirst) const;
  // The chunks of a run that the system has been told of, the source's reads of it made through
  // read.
  Result CopyRun(std::span<const ChunkRecord> chunks, const Run& run, CChunkSink& sink,
                 const std::function<Result(int64_t, Bytes)>& read);
  // Room for at least n bytes.
  Result Reserve(size_t nBytes);

  CChunkSource& m_source;
  const size_t m_nLargestChunk;
  std::unique_ptr<uint8_t[]> m_spBuffer;
  size_t m_nBufferSize = 0;
};

}  // namespace fenwock
