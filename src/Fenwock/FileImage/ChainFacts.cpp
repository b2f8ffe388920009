// The file-image chain in the terms of the check before a merge: the header of every block file,
// and of each version's last file its trailer, read straight from the files.
#include "Fenwock/FileImage/ChainFacts.h"

#include <cstring>

#include "Fenwock/mergecommonlib/PreMergeCheck.h"
#include "FileBackup/mod.Glemtor/BlockFormat.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

bool IsHeaderSealed(const FbImageHeader& header) {
  FbImageHeader sealed = header;
  SealHeader(sealed);
  return sealed.nHeaderCrc == header.nHeaderCrc;
}

}  // namespace

ChainFileFacts FactsOfHeader(const FbImageHeader& header) {
  ChainFileFacts facts;
  facts.nIndex = header.nBlockIndex;
  facts.nNumber = header.nFileNo;
  facts.nVersion = header.nVersion;
  facts.nType = header.nImgType;
  facts.s64Stamp = header.s64Stamp;
  facts.s64Start = header.s64LogicalStart;
  facts.parent = static_cast<int32_t>(header.nBaseNo);
  facts.storage = header.nStorageValue;
  return facts;
}

// A merge gives a later file another place in the chain, and the heads the numbers of it; the rest
// of a head stays as its writer made it.
uint64_t KeptFieldsOf(const FbImageHeader& header) {
  FbImageHeader kept = header;
  kept.nHeaderCrc = 0;
  kept.nBlockIndex = 0;
  kept.nVersion = 0;
  kept.s64LogicalStart = 0;
  kept.nStorageValue = 0;
  kept.nFileNo = 0;
  kept.nBaseNo = 0;
  return Crc64Of(BytesOf(kept));
}

ChainFileFacts FactsOfBlockRecord(const _tagImgBlockIndex& record) {
  ChainFileFacts facts;
  facts.nIndex = record.nBlockIndex;
  facts.nNumber = record.nFileNo;
  facts.nVersion = record.nVersion;
  facts.nType = record.nImgType;
  facts.s64Stamp = record.s64Stamp;
  facts.s64Start = record.s64LogicalStart;
  facts.storage = record.nStorageValue;
  facts.s64Length = record.s64DataLength;
  return facts;
}

namespace {

Result ReadTrailer(CChainFileReader& file, const FbImageHeader& header, ChainTailFacts& tail) {
  const WString& path = file.Path();
  FbImageHeader copy{};
  QX_TRY(file.ReadRecord(-static_cast<int64_t>(kFbHeaderSize), copy, u"the header at its end"));
  if (!SameHeaderBesidesCrc(header, copy)) return ChainFileUnfit(path, u"the header at its end");

  const size_t nBlocks = size_t{header.nBlockIndex} + 1;
  if (TrailerSize(nBlocks) > file.Size()) return ChainFileUnfit(path, u"its trailer");
  int64_t s64At = file.Size() - TrailerSize(nBlocks);
  tail.nIndex = header.nBlockIndex;
  QX_TRY(file.ReadSealed<FbStreamDescriptor>(
      s64At, 2, IsDescriptorSealed, u"a stream descriptor", [&](const FbStreamDescriptor& stream) {
        tail.streams.emplace_back(stream.s64Start, stream.s64End);
      }));
  return file.ReadSealed<_tagImgBlockIndex>(
      s64At, nBlocks, IsBlockIndexSealed, u"a block record",
      [&](const _tagImgBlockIndex& record) { tail.records.push_back(FactsOfBlockRecord(record)); });
}

class CFileChainFacts final : public IChainFileFacts {
 public:
  Result Read(CChainFileReader& file, ChainHeadFacts& head, ChainTailFacts* pTail) override {
    FbImageHeader header{};
    int64_t s64At = 0;
    QX_TRY(file.ReadSealed<FbImageHeader>(s64At, 1, IsHeaderSealed, u"its header",
                                          [&](const FbImageHeader& read) { header = read; }));
    // The merge reads and writes every file as the kind of image that it is; one that is of no
    // kind would stop it half-way.
    const FbImageKind kind = KindOfMagic(header.nMagic, header.nFormatVersion);
    if (kind == FbImageKind::Unknown) return ChainFileUnfit(file.Path(), u"its magic or format");
    head.nKind = static_cast<uint32_t>(kind);
    head.head = FactsOfHeader(header);
    head.kept = KeptFieldsOf(header);
    std::memcpy(head.chain.data(), header.chainId, head.chain.size());
    head.nKeyCode = header.nKeyCode;
    head.s64Overhead = static_cast<int64_t>(kFbHeaderSize);
    return pTail ? ReadTrailer(file, header, *pTail) : kOk;
  }

  // A new block file of a version begins where the one before it ends.
  bool VersionsFilesAdjoin() const override { return true; }
};

}  // namespace

IChainFileFacts& FileChainFormat() {
  static CFileChainFacts format;
  return format;
}

Result CheckFileChain() { return CheckListedChain(FileChainFormat()); }

}  // namespace fenwock
