// The two streams: raw copies to and from journal files, and writing a stream from a file, plain
// in merge mode and compressed with zlib for a new image.
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {

Result CFbImageBlockManager::CopyStreamToFile(FbStream stream, CQxFileEx& file) {
  CFbBufferPool::Lease buffer = GetPoolBuffer();
  if (!buffer) return FbFail(Kind::CreationFailed);
  const FbStreamDescriptor& descriptor = Descriptor(stream);
  for (int64_t s64At = descriptor.s64Start; s64At < descriptor.s64End;) {
    FbStreamChunkHeader header{};
    size_t nRead = 0;
    QX_TRY(Read(s64At, WritableBytesOf(header), nRead));
    if (!IsChunkHeaderSealed(header) || header.PayloadLength() > buffer->size()) {
      return ReportFoundError(MakeResult(Kind::InvalidData));
    }
    const Bytes payload(buffer->data(), header.PayloadLength());
    if (!payload.empty())
      QX_TRY(Read(s64At + static_cast<int64_t>(sizeof(header)), payload, nRead));
    QX_TRY(FbLogged(file.WriteAll(BytesOf(header))));
    if (!payload.empty()) QX_TRY(FbLogged(file.WriteAll(payload)));
    s64At += static_cast<int64_t>(sizeof(header) + payload.size());
  }
  return FbLogged(file.Flush());
}

Result CFbImageBlockManager::CopyStreamFromFile(FbStream stream, CQxFileEx& file,
                                                int64_t s64Length) {
  // A size that could not be told comes as -1; taken as a length it would empty the stream.
  if (s64Length < 0) return FbFail(Kind::SeekFailed);
  CFbBufferPool::Lease buffer = GetPoolBuffer();
  if (!buffer) return FbFail(Kind::CreationFailed);
  FbStreamDescriptor& descriptor = Descriptor(stream);
  descriptor.s64Length = s64Length;
  descriptor.u64Crc = 0;
  QX_TRY(GetWritePositionMerge(descriptor.s64Start));
  for (int64_t s64At = 0; s64At < s64Length;) {
    FbStreamChunkHeader header{};
    size_t nRead = 0;
    QX_TRY(FbLogged(file.ReadAt(s64At, WritableBytesOf(header), nRead)));
    if (nRead == 0) break;
    if (nRead != sizeof(header) || header.PayloadLength() > buffer->size()) {
      return FbFail(Kind::InvalidData);
    }
    int64_t s64Position = 0;
    QX_TRY(WriteMerge(BytesOf(header), s64Position, false));
    const Bytes payload(buffer->data(), header.PayloadLength());
    if (!payload.empty()) {
      QX_TRY(FbLogged(file.ReadExactAt(s64At + static_cast<int64_t>(sizeof(header)), payload)));
      QX_TRY(WriteMerge(payload, s64Position, false));
    }
    s64At += static_cast<int64_t>(sizeof(header) + payload.size());
  }
  return GetWritePositionMerge(descriptor.s64End);
}

Result CFbImageBlockManager::WriteStreamWith(FbStream stream, CQxFileEx& source, int64_t s64Length,
                                             bool bMerge) {
  if (s64Length < 0) return FbFail(Kind::SeekFailed);  // a size that could not be told
  CFbBufferPool::Lease plain = GetPoolBuffer();
  CFbBufferPool::Lease packed = GetPoolBuffer();
  if (!plain || !packed) return FbFail(Kind::CreationFailed);
  FbStreamDescriptor& descriptor = Descriptor(stream);
  descriptor.s64Length = s64Length;
  descriptor.u64Crc = 0;
  if (!bMerge) QX_TRY(GetWritePosition(descriptor.s64Start));
  const size_t nChunk = std::min<size_t>(m_nStreamChunkSize, kFbDefaultChunk);
  for (int64_t s64At = 0;;) {
    size_t nRead = 0;
    QX_TRY(FbLogged(source.ReadAt(s64At, {plain->data(), nChunk}, nRead)));
    if (nRead == 0) break;
    s64At += static_cast<int64_t>(nRead);
    const ConstBytes data(plain->data(), nRead);
    FbStreamChunkHeader header{static_cast<uint32_t>(nRead), 0, Crc64Of(data), 0};
    size_t nStored = packed->size();
    QX_TRY(bMerge ? m_codec.Compress(data, *packed, nStored)
                  : FbCompress(static_cast<uint32_t>(Method::Zlib3), data, *packed, nStored));
    header.nStoredLength = static_cast<uint32_t>(nStored);
    SealChunkHeader(header);
    const ConstBytes payload = header.IsCompressed() ? ConstBytes(packed->data(), nStored) : data;
    int64_t s64Position = 0;
    if (bMerge) {
      QX_TRY(WriteMerge(BytesOf(header), s64Position, false));
      QX_TRY(WriteMerge(payload, s64Position, false));
    } else {
      QX_TRY(Write(BytesOf(header), s64Position, false));
      QX_TRY(Write(payload, s64Position, false));
    }
  }
  if (!bMerge) {
    QX_TRY(GetWritePosition(descriptor.s64End));
    SealDescriptor(descriptor);
    return kOk;
  }
  return GetWritePositionMerge(descriptor.s64End);
}

Result CFbImageBlockManager::WriteStream(FbStream stream, CQxFileEx& source, int64_t s64Length) {
  if (source.GetSize() < 0) return MakeResult(Kind::InvalidArgument);  // an empty stream is fine
  return WriteStreamWith(stream, source, s64Length, false);
}

Result CFbImageBlockManager::WriteStreamMerge(FbStream stream, CQxFileEx& source,
                                              int64_t s64Length) {
  return WriteStreamWith(stream, source, s64Length, true);
}

bool CFbImageBlockManager::StreamsOverlap() const {
  return m_streams[0].s64Start < m_streams[1].s64End;
}

Result CFbImageBlockManager::ShiftStreams(int64_t s64Delta) {
  for (FbStreamDescriptor& descriptor : m_streams) {
    descriptor.s64Start += s64Delta;
    descriptor.s64End += s64Delta;
    SealDescriptor(descriptor);
  }
  return kOk;
}

Result CFbImageBlockManager::WriteTilSnapshot(CQxFileEx& file) {
  if (m_blocks.empty()) return FbFail(Kind::General);
  FbStreamDescriptor streams[2] = {m_streams[0], m_streams[1]};
  QX_TRY(FbLogged(file.WriteAll({reinterpret_cast<const uint8_t*>(streams), sizeof(streams)})));
  // The last block's header, whichever block reading the streams has left current.
  QX_TRY(FbLogged(file.WriteAll(BytesOf(m_blocks.back()->Header()))));
  return FbLogged(file.Flush());
}

}  // namespace fenwock
