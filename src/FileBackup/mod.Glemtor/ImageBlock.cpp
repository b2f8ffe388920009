/*
 * Keeps one block file's state in step with its file: opening and checking it, translating logical
 * offsets to file offsets, counting what is written, and closing it. A block starts as Listed;
 * Open or Create moves it on, and Close returns it to Listed or ends it as Closed. Open reads and
 * checks the leading header, and CheckTail then compares the copy at the file's end with it to
 * learn whether the block is complete. Reads depend on the descriptor's logical start and on the
 * meta length. Most file operations run under the user token from the options.
 */
#include "FileBackup/mod.Glemtor/ImageBlock.h"

#include <cstring>

#include "FileBackup/mod.Glemtor/Checksum.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Platform/Security.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {

CImpersonation::CImpersonation(TokenHandle hToken) {
  // The flag records whether the switch took place, so that the destructor reverts only what this
  // object did.
  if (hToken != TokenHandle::Null) m_bImpersonating = platform::Impersonate(hToken);
}

CImpersonation::~CImpersonation() {
  if (m_bImpersonating) platform::RevertToSelf();
}

Result CheckImgHeader(FbImageHeader& header, uint32_t nExpectedMagic, bool bAnyKind,
                      FbImageKind& kind) {
  const uint32_t nSaved = header.nHeaderCrc;
  // The checksum was taken with its own field at 0, so the field is cleared before Crc16Of runs.
  // It stays 0 for the caller, also on failure.
  header.nHeaderCrc = 0;
  kind = FbImageKind::Unknown;
  const FbImageKind found = KindOfMagic(header.nMagic, header.nFormatVersion);
  // With bAnyKind the expected kind is not compared, but an unknown magic or version is still
  // refused.
  const FbImageKind expected = nExpectedMagic == kMagicHimg   ? FbImageKind::Normal
                               : nExpectedMagic == kMagicIimg ? FbImageKind::Nonstop
                                                              : FbImageKind::Unknown;
  if (found == FbImageKind::Unknown || (!bAnyKind && found != expected)) {
    return ReportFoundError(MakeResult(Kind::InvalidData));
  }
  // kind is set only once the checksum matches; until then it stays Unknown.
  if (Crc16Of(BytesOf(header)) != nSaved) return ReportFoundError(MakeResult(Kind::InvalidData));
  kind = found;
  return kOk;
}

CFbImageBlock::CFbImageBlock(const FbImageHeader& header, const _tagImgBlockIndex& descriptor,
                             CRefHolder<CQxFileEx> file, const FbBlockOptions& options,
                             int64_t s64Room, State state)
    : m_file(std::move(file)),
      m_header(header),
      m_descriptor(descriptor),
      m_state(state),
      m_s64Room(s64Room),
      m_options(options) {}

Result CFbImageBlock::Open(WStringView path) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  const CImpersonation as(m_options.hUserToken);
  if (!m_file) m_file = CreateFbFile(FbFileKind::Disk);
  if (!m_file) return FbFail(Kind::General);
  // Only a listed block can be opened. One closed without keeping its object is in state Closed
  // and is refused here as well.
  if (m_state != State::Listed) return FbFail(Kind::BlockAlreadyOpen);
  QX_TRY(FbLogged(m_file->Open(path, m_options.openMode)));
  m_state = State::Opened;  // so that Close undoes it
  FbImageHeader header{};
  // On failure the block goes back to Listed with its file object kept, so Open can be tried
  // again.
  if (const Result result = m_file->ReadExactAt(0, WritableBytesOf(header)); Failed(result)) {
    Ignore(Close(true));
    return FbLogged(result);
  }
  if (const Result result =
          CheckImgHeader(header, m_options.nExpectedMagic, m_options.bAnyKind, m_imageKind);
      Failed(result)) {
    Ignore(Close(true));
    return result;
  }
  m_header = header;
  m_fileName = path;
  // Counts the header alone for now; records after it are not included until the meta is measured,
  // which SetCodecAndKey does as its last step.
  m_nMetaLength = kFbHeaderSize;
  m_bInPreamble = false;  // an existing block is only ever rewritten past its records
  return kOk;
}

Result CFbImageBlock::OpenAndVerify(WStringView path) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  QX_TRY(Open(path));
  return FbLogged(CheckTail());
}

Result CFbImageBlock::CheckTail() {
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  const int64_t s64Size = m_file->GetSize();
  m_bComplete = false;
  // A file too short for a leading header and a separate copy at its end is incomplete, which is
  // an answer and not an error. Callers have to ask IsComplete, since kOk says only that the check
  // ran.
  if (s64Size < static_cast<int64_t>(2 * kFbHeaderSize)) return kOk;
  FbImageHeader copy{};
  QX_TRY(m_file->ReadExactAt(s64Size - static_cast<int64_t>(kFbHeaderSize), WritableBytesOf(copy)));
  m_bComplete = SameHeaderBesidesCrc(copy, m_header);
  return kOk;
}

Result CFbImageBlock::Create(WStringView path) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_file) return MakeResult(Kind::General);
  if (m_state != State::Listed) return FbFail(Kind::BlockAlreadyOpen);
  const CImpersonation as(m_options.hUserToken);
  QX_TRY(FbLogged(m_file->Open(path, FbOpenMode::OpenAlways)));
  m_fileName = path;
  m_state = State::Created;
  // The meta length grows from 0 as header and records are written, until the first data or
  // EndPreamble ends the preamble.
  m_nMetaLength = 0;
  m_bInPreamble = true;
  return kOk;
}

// By the descriptor: a block that is not open yet carries the header of the block that listed it.
int CFbImageBlock::Contains(int64_t s64Offset) const {
  // The end is exclusive: with a start of 1000 and a LogicalEnd of 1500, 999 gives -1, 1000 and
  // 1499 give 0, and 1500 gives 1.
  if (s64Offset < m_descriptor.s64LogicalStart) return -1;
  return s64Offset >= m_descriptor.LogicalEnd() ? 1 : 0;
}

Result CFbImageBlock::WriteCounted(ConstBytes data, bool bMeta, bool bCount, size_t& nWritten) {
  nWritten = 0;
  if (!m_file) return MakeResult(Kind::General);
  if (data.empty()) return MakeResult(Kind::InvalidArgument);
  const CImpersonation as(m_options.hUserToken);
  // The result is held back until the counts are updated, because a failed write may have taken
  // some bytes. If 100 of 300 went, the room shrinks by 100 and the checksum is fed just those
  // 100.
  const Result result = m_file->Write(data, nWritten);
  const auto s64Written = static_cast<int64_t>(nWritten);
  m_s64Room -= s64Written;
  // Meta bytes written after the preamble use up room but change neither the meta length nor the
  // data length.
  if (bMeta && m_bInPreamble) {
    m_nMetaLength += static_cast<uint32_t>(nWritten);
  } else if (!bMeta) {
    m_bInPreamble = false;
    m_descriptor.s64DataLength += s64Written;
  }
  if (bCount) {
    m_descriptor.u64BytesWritten += nWritten;
    // The checksum depends on the order of the bytes, so counted writes have to come in the order
    // in which the checksum is meant to cover them.
    CCrc64Worker::Feed(data.first(nWritten));
  }
  return result;
}

Result CFbImageBlock::ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  if (s64Offset < 0 || buffer.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_file) return MakeResult(Kind::General);
  if (Contains(s64Offset) != 0) return FbFail(Kind::InvalidData);
  const CImpersonation as(m_options.hUserToken);
  const CAutoLock lock(m_readLock);
  // With a logical start of 1000 and 512 bytes of meta, offset 1200 lies at 200 + 512 = 712 in the
  // file.
  const int64_t s64At = s64Offset - m_descriptor.s64LogicalStart + m_nMetaLength;
  return m_file->ReadAt(s64At, buffer, nRead);
}

Result CFbImageBlock::ReadWithin(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument);
  // Chunks lie inside their block.
  if (Contains(s64Offset) != 0 || s64Offset + static_cast<int64_t>(buffer.size()) >
                                      m_header.s64LogicalStart + m_descriptor.s64DataLength) {
    return FbFail(Kind::InvalidData);
  }
  return ReadAt(s64Offset, buffer, nRead);
}

void CFbImageBlock::WillRead(int64_t s64Offset, int64_t s64Length) {
  // Being only a hint, it drops out silently when the block is not open or the offset lies
  // elsewhere.
  if (!m_file || m_state != State::Opened || Contains(s64Offset) != 0) return;
  m_file->WillRead(s64Offset - m_descriptor.s64LogicalStart + m_nMetaLength, s64Length);
}

Result CFbImageBlock::SetCodecAndKey(const Md5Hash& digest) {
  // Method and key code come from the header, so the block has to be opened first.
  m_codec.SetCompressionType(m_header.nMethod);
  if (const Result result = FbSetupCipher(m_codec, digest, m_header.nKeyCode); Failed(result)) {
    Log(LogLevel::Failure, Module::Merge, u"Glemtor : File= %S Line= %d, ERR= 0x%lx\n", __FILE__,
        __LINE__, result);
    return result;
  }
  return MeasureMeta();
}

Result CFbImageBlock::Flush() {
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  return FbLogged(m_file->Flush());
}

Result CFbImageBlock::SetEndOfFile() {
  // A block without an open file has nothing to cut, so this counts as success.
  if (m_state != State::Opened && m_state != State::Created) return kOk;
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  return FbLogged(m_file->SetEndOfFile());
}

Result CFbImageBlock::WriteHeader() {
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  QX_TRY(FbLogged(m_file->SeekTo(0)));
  // The header goes out as it stands in memory. Its checksum is not computed here, and opening a
  // block leaves that field 0, so it has to be filled in beforehand. The position ends just past
  // the header.
  return FbLogged(m_file->WriteAll(BytesOf(m_header)));
}

Result CFbImageBlock::Seek(int64_t s64FileOffset) {
  if (!m_file) return MakeResult(Kind::General);
  return m_file->SeekTo(s64FileOffset);
}

Result CFbImageBlock::Close(bool bKeepObject) {
  if (m_state != State::Opened && m_state != State::Created) return kOk;
  if (!m_file) return MakeResult(Kind::General);
  const CImpersonation as(m_options.hUserToken);
  const Result result = m_file->Close();
  m_s64Room = 0;
  if (bKeepObject) {
    // Listed lets the same object be opened again; the state changes even if closing the file
    // failed.
    m_state = State::Listed;
  } else {
    m_file.Release();
    m_state = State::Closed;
  }
  return result;
}

}  // namespace fenwock
