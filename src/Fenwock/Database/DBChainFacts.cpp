// The exchange chain in the terms of the check before a merge: the head of every volume file, and
// of each version's last file its tail, read straight from the files.
#include "Fenwock/Database/DBChainFacts.h"

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/PreMergeCheck.h"

namespace fenwock {
namespace {

ChainFileFacts FactsOfHead(const _tagExchImgHead& head) {
  ChainFileFacts facts;
  facts.nIndex = head.nVolumeNo;
  facts.nNumber = head.nFileNo;
  facts.nVersion = head.nVersion;
  facts.nType = head.nImgType;
  facts.s64Stamp = head.s64Stamp;
  facts.s64Start = head.s64StartOffset;
  facts.parent = head.nParentVolumeNo;
  facts.identity = head.nChainId;
  return facts;
}

ChainFileFacts FactsOfRecord(const _tagImgVolumeIndex& record) {
  ChainFileFacts facts;
  facts.nIndex = record.nVolumeNo;
  facts.nNumber = record.nFileNo;
  facts.nVersion = record.nVersion;
  facts.nType = record.nImgType;
  facts.s64Stamp = record.s64Stamp;
  facts.s64Start = record.s64StartOffset;
  facts.parent = record.nParentVolumeNo;
  facts.identity = record.nChainId;
  facts.s64Length = record.s64Used;
  return facts;
}

Result ReadTail(CChainFileReader& file, const _tagExchImgHead& head, WStringView path,
                ChainTailFacts& tail) {
  _tagExchImgHead copy{};
  QX_TRY(file.ReadRecord(-static_cast<int64_t>(kExchHeadSize), copy, u"the head at its end"));
  if (!HeadsMatch(head, copy)) return ChainFileUnfit(path, u"the head at its end");

  const int64_t s64Tail = TailBlockFromEnd(head.nVolumeNo, head.nFormat);
  if (s64Tail > file.Size()) return ChainFileUnfit(path, u"its tail");
  int64_t s64At = file.Size() - s64Tail;
  tail.nIndex = head.nVolumeNo;
  const size_t nEntries = head.nFormat == kExchFormatNodeOnly ? 1 : 2;
  for (size_t i = 0; i < nEntries; ++i) {
    _tagExchTailEntry entry{};
    QX_TRY(file.ReadRecord(s64At, entry, u"a tail entry"));
    if (!IsEntrySealed(entry)) return ChainFileUnfit(path, u"a tail entry");
    if (!entry.IsEmpty()) tail.streams.emplace_back(entry.s64Offset, -1);
    s64At += static_cast<int64_t>(sizeof entry);
  }
  for (uint32_t i = 0; i <= head.nVolumeNo; ++i) {
    _tagImgVolumeIndex record{};
    QX_TRY(file.ReadRecord(s64At, record, u"a volume record"));
    if (!IsRecordSealed(record)) return ChainFileUnfit(path, u"a volume record");
    tail.records.push_back(FactsOfRecord(record));
    s64At += static_cast<int64_t>(sizeof record);
  }
  return kOk;
}

}  // namespace

Result CheckDBChain() {
  ChainFacts facts;
  facts.list = ListFactsOfImgList();
  for (const _tagImgListItem& item : GetImgList()) {
    const WString path(item.szPath.View());
    CChainFileReader file;
    QX_TRY(file.Open(path));
    _tagExchImgHead head{};
    QX_TRY(file.ReadRecord(0, head, u"its head"));
    if (!IsHeadSealed(head)) return ChainFileUnfit(path, u"its head");
    // A used length counts from the file's first byte.
    facts.heads[item.nFileNo] = {path, FactsOfHead(head), head.taskId, file.Size(), 0};
    if (!item.IsLastOfVersion()) continue;
    QX_TRY(ReadTail(file, head, path, facts.tails.emplace_back()));
  }
  return CheckChainFacts(facts);
}

}  // namespace fenwock
