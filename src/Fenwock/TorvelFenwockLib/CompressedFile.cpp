#include "Fenwock/TorvelFenwockLib/CompressedFile.h"

#include <cstring>

#include "Compression/Zstd.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr int kZstdLevel = 7;
constexpr size_t kHeaderSize = 8;
constexpr size_t kBufferSize = kHeaderSize + 2 * size_t{CCompressedFile::kMaxBlockData};

// The header and the stored area: also exactly the zero area of reserve mode.
constexpr size_t kReserveSize = kHeaderSize + CCompressedFile::kMaxBlockData;

using Lock = std::scoped_lock<std::mutex>;

}  // namespace

CCompressedFile::CCompressedFile() : m_buffer(platform::PageBuffer::Allocate(kBufferSize)) {}

CCompressedFile::~CCompressedFile() { Ignore(Close()); }

CCompressedFile::BlockHeader& CCompressedFile::Header() const {
  return *reinterpret_cast<BlockHeader*>(m_buffer.Span().data());
}

Bytes CCompressedFile::Stored() const {
  return m_buffer.Span().subspan(kHeaderSize, kMaxBlockData);
}

Bytes CCompressedFile::Raw() const {
  return m_buffer.Span().subspan(kHeaderSize + kMaxBlockData, kMaxBlockData);
}

Result CCompressedFile::CheckBuffer(Where where) const {
  if (m_buffer.Span().size() == kBufferSize) return kOk;
  return FailWithLastError(Kind::General, where);
}

void CCompressedFile::Clear() { std::memset(m_buffer.Span().data(), 0, kBufferSize); }

Result CCompressedFile::Create(const WString& path, bool bReserve) {
  const Lock lock(m_lock);
  QX_TRY(CheckBuffer());
  if (m_file) return FailWithLastError(Kind::CreateFailed);

  m_file = NETPATHACCESS::CreateFile(path, {.access = platform::Access::Write,
                                            .share = platform::Share::Read,
                                            .disposition = platform::Disposition::CreateAlways});
  if (!m_file) return FailWithLastError(Kind::CreateFailed);
  Clear();
  m_bWriteMode = true;
  m_bReserve = bReserve;
  if (const Result result = bReserve ? WriteReserve() : kOk; Failed(result)) {
    Ignore(CloseLocked());
    return result;
  }
  return kOk;
}

// Needs a zero buffer.
Result CCompressedFile::WriteReserve() {
  if (!m_file.Write(m_buffer.Span().first(kReserveSize))) {
    return FailWithLastError(Kind::WriteFailed);
  }
  if (!m_file.Seek(-static_cast<int64_t>(kReserveSize), SeekOrigin::Current)) {
    return FailWithLastError(Kind::SeekFailed);
  }
  return kOk;
}

Result CCompressedFile::Write(const void* pRecord, uint32_t nLength) {
  const Lock lock(m_lock);
  QX_TRY(CheckBuffer());
  if (!pRecord || nLength > kMaxBlockData) return FailWithLastError(Kind::InvalidArgument);
  if (!m_bWriteMode || !m_file) return FailWithLastError(Kind::WriteFailed);

  if (size_t{nLength} + Header().nRawSize > kMaxBlockData) {
    QX_TRY(FlushBlock());
    if (m_bReserve) QX_TRY(WriteReserve());
  }
  BlockHeader& header = Header();
  std::memcpy(Raw().data() + header.nRawSize, pRecord, nLength);
  header.nRawSize += nLength;
  return kOk;
}

Result CCompressedFile::Commit() {
  const Lock lock(m_lock);
  QX_TRY(CheckBuffer());
  if (!m_bWriteMode || !m_file) return FailWithLastError(Kind::WriteFailed);
  if (Header().nRawSize != 0) {
    QX_TRY(FlushBlock());
    if (m_bReserve) QX_TRY(WriteReserve());
  }
  if (!m_file.Flush()) return FailWithLastError(Kind::WriteFailed);
  return kOk;
}

// Header and stored bytes go to the file in one write, so that a failure leaves the file as it was
// and the pending records can be written again.
Result CCompressedFile::FlushBlock() {
  BlockHeader& header = Header();
  const ConstBytes pending = Raw().first(header.nRawSize);
  const std::optional<size_t> nFrame = RuntimeZstd().Compress(pending, Stored(), kZstdLevel);
  if (nFrame && *nFrame < pending.size()) {
    header.nStoredSize = static_cast<uint32_t>(*nFrame);
  } else {
    std::memcpy(Stored().data(), pending.data(), pending.size());
    header.nStoredSize = header.nRawSize;
  }
  if (!m_file.Write(m_buffer.Span().first(kHeaderSize + header.nStoredSize))) {
    return FailWithLastError(Kind::WriteFailed);
  }
  Clear();
  return kOk;
}

Result CCompressedFile::Close() {
  const Lock lock(m_lock);
  QX_TRY(CheckBuffer());
  return CloseLocked();
}

Result CCompressedFile::CloseLocked() {
  if (!m_file) return kOk;
  Result result = kOk;
  if (m_bWriteMode) {
    if (Header().nRawSize != 0) result = FlushBlock();
    if (!Failed(result) && !m_file.SetEnd()) result = FailWithLastError(Kind::BadState);
  }
  static_cast<void>(m_file.Close());
  m_file = {};
  Clear();
  m_bWriteMode = false;
  m_bReserve = false;
  return result;
}

Result CCompressedFile::Open(const WString& path) {
  const Lock lock(m_lock);
  QX_TRY(CheckBuffer());
  if (m_file) return FailWithLastError(Kind::OpenFailed);

  m_file = NETPATHACCESS::CreateFile(path, {.access = platform::Access::Read,
                                            .share = platform::Share::Read,
                                            .disposition = platform::Disposition::OpenExisting});
  if (!m_file) return FailWithLastError(Kind::OpenFailed);
  Clear();
  m_bWriteMode = false;
  if (const Result result = ReadHeader(); Failed(result)) {
    Ignore(CloseLocked());
    return result;
  }
  return kOk;
}

// Fewer than 8 bytes left are the end of the data.
Result CCompressedFile::ReadHeader() {
  BlockHeader header{};
  const std::optional<size_t> nRead = m_file.Read(WritableBytesOf(header));
  if (!nRead) return FailWithLastError(Kind::ReadFailed);
  Header() = *nRead == sizeof(header) ? header : BlockHeader{};
  return kOk;
}

Result CCompressedFile::Read(void* pBuffer, uint32_t& nLength) {
  const Lock lock(m_lock);
  QX_TRY(CheckBuffer());
  if (m_bWriteMode || !m_file) return FailWithLastError(Kind::ReadFailed);

  // The length given out is checked first: a caller sizes its buffer by it.
  if (Header().nStoredSize > kMaxBlockData || Header().nRawSize > kMaxBlockData) {
    return FailWithLastError(Kind::InvalidData);
  }
  const uint32_t nRawSize = Header().nRawSize;
  if (!pBuffer) {
    nLength = nRawSize;
    return kOk;
  }
  if (nLength < nRawSize) {
    nLength = nRawSize;
    return FailWithLastError(Kind::BufferTooSmall);
  }
  nLength = nRawSize;
  if (nRawSize == 0) return kOk;
  QX_TRY(ReadBlock(pBuffer));
  return ReadHeader();
}

Result CCompressedFile::ReadBlock(void* pBuffer) {
  const BlockHeader header = Header();
  const Bytes stored = Stored().first(header.nStoredSize);
  const std::optional<size_t> nRead = m_file.Read(stored);
  if (!nRead || *nRead != stored.size()) return FailWithLastError(Kind::ReadFailed);

  if (header.nStoredSize < header.nRawSize) {
    const std::optional<size_t> nPlain = RuntimeZstd().Decompress(stored, Raw());
    if (nPlain != header.nRawSize) return FailWithLastError(Kind::InvalidData);
    std::memcpy(pBuffer, Raw().data(), header.nRawSize);
  } else {
    std::memcpy(pBuffer, stored.data(), header.nRawSize);
  }
  return kOk;
}

}  // namespace fenwock
