// The file-image chain in the terms of the check before a merge: the header of every block file,
// and of each version's last file its trailer, read straight from the files.
#include "Fenwock/FileImage/ChainFacts.h"

#include <cstring>

#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/PreMergeCheck.h"
#include "FileBackup/mod.Glemtor/BlockFormat.h"

namespace fenwock {
namespace {

bool IsHeaderSealed(const FbImageHeader& header) {
  FbImageHeader sealed = header;
  SealHeader(sealed);
  return sealed.nHeaderCrc == header.nHeaderCrc;
}

ChainFileFacts FactsOfHeader(const FbImageHeader& header) {
  ChainFileFacts facts;
  facts.nIndex = header.nBlockIndex;
  facts.nNumber = header.nFileNo;
  facts.nVersion = header.nVersion;
  facts.nType = header.nImgType;
  facts.s64Stamp = header.s64Stamp;
  facts.s64Start = header.s64LogicalStart;
  facts.parent = static_cast<int32_t>(header.nBaseNo);
  return facts;
}

ChainFileFacts FactsOfRecord(const _tagImgBlockIndex& record) {
  ChainFileFacts facts;
  facts.nIndex = record.nBlockIndex;
  facts.nNumber = record.nFileNo;
  facts.nVersion = record.nVersion;
  facts.nType = record.nImgType;
  facts.s64Stamp = record.s64Stamp;
  facts.s64Start = record.s64LogicalStart;
  facts.s64Length = record.s64DataLength;
  return facts;
}

Result ReadTrailer(CChainFileReader& file, const FbImageHeader& header, WStringView path,
                   ChainTailFacts& tail) {
  FbImageHeader copy{};
  QX_TRY(file.ReadRecord(-static_cast<int64_t>(kFbHeaderSize), copy, u"the header at its end"));
  if (!SameHeaderBesidesCrc(header, copy)) return ChainFileUnfit(path, u"the header at its end");

  const size_t nBlocks = size_t{header.nBlockIndex} + 1;
  if (TrailerSize(nBlocks) > file.Size()) return ChainFileUnfit(path, u"its trailer");
  int64_t s64At = file.Size() - TrailerSize(nBlocks);
  tail.nIndex = header.nBlockIndex;
  for (size_t i = 0; i < 2; ++i) {
    FbStreamDescriptor descriptor{};
    QX_TRY(file.ReadRecord(s64At, descriptor, u"a stream descriptor"));
    if (!IsDescriptorSealed(descriptor)) return ChainFileUnfit(path, u"a stream descriptor");
    tail.streams.emplace_back(descriptor.s64Start, descriptor.s64End);
    s64At += static_cast<int64_t>(sizeof descriptor);
  }
  for (size_t i = 0; i < nBlocks; ++i) {
    _tagImgBlockIndex record{};
    QX_TRY(file.ReadRecord(s64At, record, u"a block record"));
    if (!IsBlockIndexSealed(record)) return ChainFileUnfit(path, u"a block record");
    tail.records.push_back(FactsOfRecord(record));
    s64At += static_cast<int64_t>(sizeof record);
  }
  return kOk;
}

}  // namespace

Result CheckFileChain() {
  ChainFacts facts;
  facts.list = ListFactsOfImgList();
  for (const _tagImgListItem& item : GetImgList()) {
    const WString path(item.szPath.View());
    CChainFileReader file;
    QX_TRY(file.Open(path));
    FbImageHeader header{};
    QX_TRY(file.ReadRecord(0, header, u"its header"));
    if (!IsHeaderSealed(header)) return ChainFileUnfit(path, u"its header");
    const int64_t s64Overhead = static_cast<int64_t>(kFbHeaderSize);
    Guid chain{};
    std::memcpy(chain.data(), header.chainId, chain.size());
    facts.heads[item.nFileNo] = {path, FactsOfHeader(header), chain, file.Size(), s64Overhead};
    if (!item.IsLastOfVersion()) continue;
    QX_TRY(ReadTrailer(file, header, path, facts.tails.emplace_back()));
  }
  return CheckChainFacts(facts);
}

}  // namespace fenwock
