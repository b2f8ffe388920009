/*
 * Turns a store into a run of chunks in the writer's volumes and describes the run in one tail
 * entry. One path reads plain bytes, encodes them and builds each chunk head; the other copies
 * chunks that are already encoded, after checking their heads. Both leave the change of volumes to
 * the writer and seal the entry last, once its fields are final, even when it is empty.
 */
#include "Fenwock/Database/DBWriteArea.h"

#include <vector>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "crypto/Crc.h"

namespace fenwock {

Result WriteArea(CYmExchImgVolMgrMerge& writer, CDataFactory& codec, CYmStore* pStore,
                 _tagExchTailEntry& entry) {
  entry = {0, -1, 0};
  const int64_t s64Length = pStore ? pStore->Size() : 0;
  if (s64Length > 0) {
    entry.s64Length = s64Length;
    int64_t s64First = 0;  // a packed field binds to no reference
    QX_TRY(writer.GetNextVolume(0, s64First));
    entry.s64Offset = s64First;
    std::vector<uint8_t> plain(kExchMaxChunk);
    for (int64_t s64At = 0; s64At < s64Length;) {
      uint32_t nRead = 0;
      QX_TRY(pStore->Read(s64At, plain, nRead));
      // A read that gives nothing before the store's size is reached would leave s64At where it is
      // and loop forever, so it fails.
      if (nRead == 0) return ExchFail(Kind::InvalidArgument, Module::Exchange);
      const ConstBytes piece = ConstBytes(plain).first(nRead);
      _tagExchChunkHead head{};
      // The checksum covers the plain bytes, so it is taken from the piece before encoding.
      head.u64PlainCrc = Crc64Of(piece);
      ConstBytes written;
      uint32_t nStored = 0;
      QX_TRY(codec.Encode(piece, nStored, written));
      head.nStoredLength = nStored;
      SealChunkHead(head);
      QX_TRY(writer.WriteData(BytesOf(head)));
      QX_TRY(writer.WriteData(written));
      s64At += nRead;
    }
  }
  SealEntry(entry);
  return kOk;
}

Result WriteNodeInfo(CYmExchImgVolMgrMerge& writer, const CDataFactory& codec, CYmStore& chunks,
                     int64_t s64PlainLength, _tagExchTailEntry& entry) {
  entry = {0, -1, 0};
  const int64_t s64Size = chunks.Size();
  if (s64PlainLength > 0 && s64Size > 0) {
    // Nothing is decoded here, so the plain length has to come from the caller.
    entry.s64Length = s64PlainLength;
    int64_t s64First = 0;
    QX_TRY(writer.GetNextVolume(0, s64First));
    entry.s64Offset = s64First;
    std::vector<uint8_t> payload(kExchWorkBufferSize);
    for (int64_t s64At = 0; s64At < s64Size;) {
      _tagExchChunkHead head{};
      uint32_t nRead = 0;
      QX_TRY(chunks.Read(s64At, WritableBytesOf(head), nRead));
      // A payload takes whole cipher blocks: with blocks of 16 bytes, a stored length of 100
      // occupies 112. The limit checked below keeps the next read inside the payload buffer.
      const size_t nPadded = codec.RoundToBlock(head.nStoredLength);
      if (nRead != sizeof head || !IsChunkHeadSealed(head) || nPadded == 0 ||
          nPadded > payload.size()) {
        return ExchFail(Kind::InvalidData);
      }
      s64At += sizeof head;
      const Bytes stored = Bytes(payload).first(nPadded);
      QX_TRY(chunks.Read(s64At, stored, nRead));
      if (nRead != nPadded) return ExchFail(Kind::InvalidData);
      QX_TRY(writer.WriteData(BytesOf(head)));
      QX_TRY(writer.WriteData(stored));
      s64At += static_cast<int64_t>(nPadded);
    }
  }
  SealEntry(entry);
  return kOk;
}

}  // namespace fenwock
