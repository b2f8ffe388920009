// The record chain after a block's header. Every length comes from the file, so it is checked
// against the file before it is used.
#include <cstring>

#include "FileBackup/mod.Glemtor/FbLog.h"
#include "FileBackup/mod.Glemtor/ImageBlock.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

constexpr int64_t kRecordHeaderSize = sizeof(FbAddiRecordHeader);

// Deflate turns no byte into more than 1032, so a plain length beyond that is damage, and is not
// worth the memory that it asks for.
constexpr uint64_t kMostInflation = 1032;

// A record is copied into every new block file, so a damaged one must not get that far.
bool IsRecordDataSound(const FbAddiRecordHeader& header, ConstBytes stored) {
  // A stored length not below the plain length marks a record kept uncompressed, so the checksum
  // runs over the stored bytes themselves. It covers the plain bytes in both cases.
  if (header.nStoredLength >= header.nPlainLength) {
    return stored.size() >= header.nPlainLength &&
           Crc16Of(stored.first(header.nPlainLength)) == header.nDataCrc;
  }
  // Tested before the vector is allocated: 10 stored bytes may claim at most 10320 plain ones. The
  // product is taken in 64 bits, as it can exceed 32.
  if (header.nPlainLength > uint64_t{header.nStoredLength} * kMostInflation) return false;
  std::vector<uint8_t> plain(header.nPlainLength);
  size_t nLength = plain.size();
  return !stored.empty() && !plain.empty() &&
         !Failed(FbDecompress(static_cast<uint32_t>(Method::Zlib3), stored, plain, nLength)) &&
         nLength == plain.size() && Crc16Of(plain) == header.nDataCrc;
}

}  // namespace

// The step shared by the walks below: the header must lie within the file, carry a valid seal and
// leave enough file behind it for its stored bytes. A negative size from a failed GetSize fails
// the first test. Callers can therefore add nStoredLength to their position without running past
// the end.
Result CFbImageBlock::ReadRecordHeader(int64_t s64At, FbAddiRecordHeader& header,
                                       int64_t s64FileSize) {
  if (s64At + kRecordHeaderSize > s64FileSize) return FbFail(Kind::InvalidData);
  QX_TRY(FbLogged(m_file->ReadExactAt(s64At, WritableBytesOf(header))));
  if (!IsAddiHeaderSealed(header)) return ReportFoundError(MakeResult(Kind::InvalidData));
  // The end record is exempt because the walks stop there and never use its length. The
  // subtraction cannot go negative after the first test.
  if (header.nId != kEndRecordId &&
      static_cast<int64_t>(header.nStoredLength) > s64FileSize - s64At - kRecordHeaderSize) {
    return FbFail(Kind::InvalidData);
  }
  return kOk;
}

// Walks to the end record and counts its header too: one record with 100 stored bytes gives
// kFbHeaderSize plus two record headers plus 100. m_nMetaLength changes only if the whole chain is
// valid. Each step advances by at least a record header, so the walk ends.
Result CFbImageBlock::MeasureMeta() {
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  const int64_t s64Size = m_file->GetSize();
  int64_t s64At = kFbHeaderSize;
  for (;;) {
    FbAddiRecordHeader header{};
    QX_TRY(ReadRecordHeader(s64At, header, s64Size));
    s64At += kRecordHeaderSize;
    if (header.nId == kEndRecordId) break;
    s64At += header.nStoredLength;
  }
  m_nMetaLength = static_cast<uint32_t>(s64At);
  return kOk;
}

// Gives the plain length, which is the buffer size that ReadAddiRecord needs. A missing record is
// no failure here: the result is kOk with length 0, where ReadAddiRecord reports RecordNotFound.
// The first record with the id wins.
Result CFbImageBlock::GetAddiLength(uint32_t& nLength, int32_t nId) {
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  const int64_t s64Size = m_file->GetSize();
  nLength = 0;
  for (int64_t s64At = kFbHeaderSize;;) {
    FbAddiRecordHeader header{};
    QX_TRY(ReadRecordHeader(s64At, header, s64Size));
    if (header.nId == kEndRecordId) return kOk;
    if (header.nId == nId) {
      nLength = header.nPlainLength;
      return kOk;
    }
    s64At += kRecordHeaderSize + header.nStoredLength;
  }
}

// The buffer may be larger than the record; the bytes behind the plain length stay untouched. Its
// content counts only on kOk, since the checksum is tested after the buffer has been filled.
Result CFbImageBlock::ReadAddiRecord(Bytes buffer, int32_t nId) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  const int64_t s64Size = m_file->GetSize();
  for (int64_t s64At = kFbHeaderSize;;) {
    FbAddiRecordHeader header{};
    QX_TRY(ReadRecordHeader(s64At, header, s64Size));
    if (header.nId == kEndRecordId) return ReportFoundError(MakeResult(Kind::RecordNotFound));
    if (header.nId != nId) {
      s64At += kRecordHeaderSize + header.nStoredLength;
      continue;
    }
    if (buffer.size() < header.nPlainLength) return FbFail(Kind::BlockCheckFailed);
    const Bytes plain = buffer.first(header.nPlainLength);
    if (header.nStoredLength < header.nPlainLength) {
      std::vector<uint8_t> stored(header.nStoredLength);
      // Inflation goes to a scratch buffer a quarter larger than the caller's, 1250 bytes for
      // 1000, and is copied over only once the length matches.
      std::vector<uint8_t> inflated(buffer.size() + buffer.size() / 4);
      if (!stored.empty()) QX_TRY(FbLogged(m_file->ReadExactAt(s64At + kRecordHeaderSize, stored)));
      size_t nLength = header.nPlainLength;
      if (stored.empty() || Failed(FbDecompress(9, stored, inflated, nLength)) ||
          nLength != header.nPlainLength) {
        return FbFail(Kind::InvalidData);
      }
      std::memcpy(plain.data(), inflated.data(), nLength);
    } else if (!plain.empty()) {
      QX_TRY(FbLogged(m_file->ReadExactAt(s64At + kRecordHeaderSize, plain)));
    }
    return Crc16Of(plain) == header.nDataCrc ? kOk : FbFail(Kind::InvalidData);
  }
}

// Expects an empty list, as nothing is cleared here. The sealed end record goes in first and each
// record is pushed in front, so records A and B of the file come out as B, A, end. Records without
// stored bytes are left out. After a failure the list may be partly filled.
Result CFbImageBlock::ReadAddiList(FbAddiList& list) {
  if (!m_file) return MakeResult(Kind::General);
  FbAddiRecord end;
  end.header.nMagic = kAddiMagic;
  end.header.nId = kEndRecordId;
  Seal(end.header, &FbAddiRecordHeader::nHeaderCrc);
  list.push_back(end);
  const CImpersonation as(m_options.hUserToken);
  const int64_t s64Size = m_file->GetSize();
  for (int64_t s64At = kFbHeaderSize;;) {
    FbAddiRecord record;
    QX_TRY(ReadRecordHeader(s64At, record.header, s64Size));
    if (record.header.nId == kEndRecordId) return kOk;
    const uint32_t nStored = record.header.nStoredLength;
    record.stored.resize(nStored);
    if (nStored != 0) {
      QX_TRY(FbLogged(m_file->ReadExactAt(s64At + kRecordHeaderSize, record.stored)));
      if (!IsRecordDataSound(record.header, record.stored)) return FbFail(Kind::InvalidData);
      list.push_front(std::move(record));
    }
    s64At += kRecordHeaderSize + nStored;
  }
}

}  // namespace fenwock
