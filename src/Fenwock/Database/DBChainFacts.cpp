// The exchange chain in the terms of the check before a merge: the head of every volume file, and
// of each version's last file its tail, read straight from the files.
#include "Fenwock/Database/DBChainFacts.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "Fenwock/mergecommonlib/PreMergeCheck.h"

namespace fenwock {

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

ChainFileFacts FactsOfVolumeRecord(const _tagImgVolumeIndex& record) {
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

namespace {

Result ReadTail(CChainFileReader& file, const _tagExchImgHead& head, ChainTailFacts& tail) {
  const WString& path = file.Path();
  _tagExchImgHead copy{};
  QX_TRY(file.ReadRecord(-static_cast<int64_t>(kExchHeadSize), copy, u"the head at its end"));
  if (!HeadsMatch(head, copy)) return ChainFileUnfit(path, u"the head at its end");

  const int64_t s64Tail = TailBlockFromEnd(head.nVolumeNo, head.nFormat);
  if (s64Tail > file.Size()) return ChainFileUnfit(path, u"its tail");
  int64_t s64At = file.Size() - s64Tail;
  tail.nIndex = head.nVolumeNo;
  // The chunks end less than a grid step before the tail; some writers count the tail as used too.
  tail.s64LeastOwnLength = std::max<int64_t>(0, s64At - (kExchGrid - 1));
  const size_t nEntries = head.nFormat == kExchFormatNodeOnly ? 1 : 2;
  QX_TRY(file.ReadSealed<_tagExchTailEntry>(s64At, nEntries, IsEntrySealed, u"a tail entry",
                                            [&](const _tagExchTailEntry& entry) {
                                              if (!entry.IsEmpty())
                                                tail.streams.emplace_back(entry.s64Offset, -1);
                                            }));
  return file.ReadSealed<_tagImgVolumeIndex>(s64At, size_t{head.nVolumeNo} + 1, IsRecordSealed,
                                             u"a volume record",
                                             [&](const _tagImgVolumeIndex& record) {
                                               tail.records.push_back(FactsOfVolumeRecord(record));
                                             });
}

class CDBChainFacts final : public IChainFileFacts {
 public:
  Result Read(CChainFileReader& file, ChainHeadFacts& facts, ChainTailFacts* pTail) override {
    _tagExchImgHead head{};
    int64_t s64At = 0;
    QX_TRY(file.ReadSealed<_tagExchImgHead>(s64At, 1, IsHeadSealed, u"its head",
                                            [&](const _tagExchImgHead& read) { head = read; }));
    facts.head = FactsOfHead(head);
    facts.chain = head.taskId;
    facts.nKeyCode = head.nCryptLevel;
    facts.s64Overhead = 0;  // a used length counts from the file's first byte
    return pTail ? ReadTail(file, head, *pTail) : kOk;
  }

  // A new volume of a version begins where the one before it ends, and the roll-back makes the
  // heads of a version's other volumes from its last one by their used lengths.
  bool VersionsFilesAdjoin() const override { return true; }
};

}  // namespace

IChainFileFacts& DBChainFormat() {
  static CDBChainFacts format;
  return format;
}

Result CheckDBChain() { return CheckListedChain(DBChainFormat()); }

}  // namespace fenwock
