#include "Fenwock/mergecommonlib/JournalCheck.h"

#include <algorithm>
#include <set>

#include "Fenwock/mergecommonlib/ImgFileSwap.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"

namespace fenwock {

Result RefuseJournal(WStringView file, const char16_t* szField) {
  LogFailure(u"[Merge Recovery]%s disagrees with the chain in %s.\n", file, szField);
  return Fail(Kind::InvalidData);
}

namespace {

class CJournalChecker {
 public:
  explicit CJournalChecker(const JournalFacts& facts) : m_facts(facts) {}

  Result Run() {
    QX_TRY(CheckSavedRecords());
    QX_TRY(CheckRanges());
    QX_TRY(CheckHeads());
    QX_TRY(CheckTailsLeftAlone());
    for (const ImageJournalFacts& image : m_facts.images) QX_TRY(CheckImage(image));
    return kOk;
  }

 private:
  static Result Refuse(WStringView file, const char16_t* szField) {
    return RefuseJournal(file, szField);
  }

  static Result RefuseSaved(const char16_t* szField) {
    LogFailure(u"[Merge Recovery]The saved records disagree in %s.\n", szField);
    return Fail(Kind::InvalidData);
  }

  const ChainFileFacts* SavedOf(uint32_t nNumber) const {
    const auto it = std::ranges::find(m_facts.saved, nNumber, &ChainFileFacts::nNumber);
    return it == m_facts.saved.end() ? nullptr : &*it;
  }

  // The chain's records, one after another in index order and in the order of their versions, as a
  // tail holds them.
  Result CheckSavedRecords() const {
    if (m_facts.saved.empty()) return RefuseSaved(u"their number");
    const ChainFileFacts* pPrevious = nullptr;
    for (size_t i = 0; i < m_facts.saved.size(); ++i) {
      const ChainFileFacts& record = m_facts.saved[i];
      if (record.nIndex != i) return RefuseSaved(u"their order");
      if (!IsWithinReach(record)) return RefuseSaved(u"a place beyond any chain");
      if (pPrevious && !FollowsInTail(*pPrevious, record, m_facts.bVersionsFilesAdjoin)) {
        return RefuseSaved(u"their places");
      }
      pPrevious = &record;
    }
    return kOk;
  }

  // A merge updates later images by whole versions, and a roll-back puts a version back from the
  // journals of its last file and the saved records of the others: a range of the task that began
  // or ended inside a version would leave files of that version as the update made them.
  Result CheckRanges() const {
    for (const ImgNoRange& range : m_facts.ranges) {
      const ChainFileFacts* pOldest = SavedOf(range.nOldest);
      const ChainFileFacts* pNewest = SavedOf(range.nNewest);
      if (!pOldest || !pNewest) return RefuseSaved(u"the ends of a range of the task");
      const auto sameVersion = [&](size_t nIndex, const ChainFileFacts& record) {
        return nIndex < m_facts.saved.size() && m_facts.saved[nIndex].nVersion == record.nVersion;
      };
      if ((pOldest->nIndex > 0 && sameVersion(pOldest->nIndex - 1, *pOldest)) ||
          sameVersion(size_t{pNewest->nIndex} + 1, *pNewest)) {
        return RefuseSaved(u"a range of the task that splits a version");
      }
    }
    return kOk;
  }

  // A merge changes a later file's version, index, number and place, but never which chain, stamp
  // or kind of version it belongs to; the heads are listed by the numbers the files had.
  Result CheckHeads() {
    for (const auto& [nNumber, head] : m_facts.heads) {
      // A file that the saved records do not hold is one that the roll-back leaves alone.
      const ChainFileFacts* pRecord = SavedOf(nNumber);
      if (!pRecord) continue;
      if (pRecord->s64Stamp != head.head.s64Stamp) return Refuse(head.path, u"its stamp");
      if (pRecord->nType != head.head.nType) return Refuse(head.path, u"its type");
      if (m_chain && *m_chain != head.chain) return Refuse(head.path, u"the chain identity");
      m_chain = head.chain;
      QX_TRY(CheckChangeIsJournalled(head, *pRecord));
    }
    return kOk;
  }

  // Whether the roll-back writes the image's tail back from its journals.
  bool IsWrittenBack(uint32_t nNumber) const {
    return std::ranges::any_of(
        m_facts.images, [&](const ImageJournalFacts& image) { return image.nImgNo == nNumber; });
  }

  // The roll-back writes back the tails of the images whose journals it goes by, and no other.
  // Every other tail of the chain lists the files before it as they were, and so as the saved
  // records do, since the check before the merge found every tail to agree: the merged range's,
  // set aside too, and a later image's that the update did not reach or that a roll-back put back
  // already. One that the update rewrote, while its image lacks what the roll-back goes by (its
  // status file gone, say), would stay rewritten; so would one that no longer reads whole.
  Result CheckTailsLeftAlone() const {
    for (const uint32_t nNumber : m_facts.unreadTails) {
      if (!IsWrittenBack(nNumber)) {
        return Refuse(m_facts.heads.at(nNumber).path, u"a tail that no longer reads whole");
      }
    }
    for (const auto& [nNumber, tail] : m_facts.tails) {
      if (IsWrittenBack(nNumber)) continue;
      for (const ChainFileFacts& record : tail.records) {
        if (record.nIndex >= m_facts.saved.size() || !m_facts.saved[record.nIndex].SameAs(record)) {
          return Refuse(m_facts.heads.at(nNumber).path,
                        u"a record of its tail that the saved records hold otherwise");
        }
      }
    }
    return kOk;
  }

  // A file whose head the update rewrote belongs to an image whose journals went to the disk
  // first; without them the roll-back would leave the rewritten file as it is.
  Result CheckChangeIsJournalled(const ChainHeadFacts& head, const ChainFileFacts& record) const {
    const bool bRewritten = head.head.nVersion != record.nVersion ||
                            head.head.nIndex != record.nIndex ||
                            head.head.s64Start != record.s64Start;
    if (!bRewritten) return kOk;
    uint32_t nLast = record.nNumber;
    for (const ChainFileFacts& other : m_facts.saved) {
      if (other.nVersion == record.nVersion) nLast = std::max(nLast, other.nNumber);
    }
    const bool bJournalled = std::ranges::any_of(
        m_facts.images, [&](const ImageJournalFacts& image) { return image.nImgNo == nLast; });
    return bJournalled ? kOk : Refuse(head.path, u"a rewritten head without its image's journal");
  }

  Result CheckSavedHead(const ImageJournalFacts& image, const ChainFileFacts& record) const {
    const WStringView path = image.tailPath;
    const ChainFileFacts& head = image.head;
    if (head.nNumber != record.nNumber) return Refuse(path, u"the saved head's file number");
    if (head.nIndex != record.nIndex) return Refuse(path, u"the saved head's index");
    if (head.nVersion != record.nVersion) return Refuse(path, u"the saved head's version");
    if (head.nType != record.nType) return Refuse(path, u"the saved head's type");
    if (head.s64Stamp != record.s64Stamp) return Refuse(path, u"the saved head's stamp");
    if (head.s64Start != record.s64Start) return Refuse(path, u"the saved head's start");
    if (head.parent && record.parent && head.parent != record.parent) {
      return Refuse(path, u"the saved head's parent");
    }
    if (head.identity && record.identity && head.identity != record.identity) {
      return Refuse(path, u"the saved head's chain value");
    }
    if (head.storage && record.storage && head.storage != record.storage) {
      return Refuse(path, u"the saved head's storage value");
    }
    if (m_chain && *m_chain != image.chain) return Refuse(path, u"the saved head's chain identity");
    if (head.nIndex + 1 < m_facts.saved.size() &&
        m_facts.saved[head.nIndex + 1].nVersion == head.nVersion) {
      return Refuse(path, u"the saved head's place as its version's last file");
    }
    return kOk;
  }

  // The saved head is the last file's head as it was, and what no merge rewrites of it is still
  // there. The version's other files get their heads from it: what theirs hold is not believed.
  Result CheckKeptFields(const ImageJournalFacts& image) const {
    const auto head = m_facts.heads.find(image.nImgNo);
    if (!image.kept || head == m_facts.heads.end() || !head->second.kept) return kOk;
    return *head->second.kept == *image.kept
               ? kOk
               : Refuse(image.tailPath, u"a field of the saved head that no merge changes");
  }

  Result CheckImage(const ImageJournalFacts& image) const {
    const WStringView path = image.tailPath;
    const ChainFileFacts* pRecord = SavedOf(image.nImgNo);
    if (!pRecord) return Refuse(path, u"the saved record of its image");
    QX_TRY(CheckSavedHead(image, *pRecord));
    QX_TRY(CheckKeptFields(image));

    int64_t s64Begin = INT64_MAX;
    int64_t s64End = INT64_MIN;
    for (const ChainFileFacts& record : m_facts.saved) {
      if (record.nVersion != pRecord->nVersion) continue;
      s64Begin = std::min(s64Begin, record.s64Start);
      s64End = std::max(s64End, record.s64Start + record.s64Length);
    }
    const auto within = [&](int64_t s64At) { return s64At >= s64Begin && s64At <= s64End; };
    for (const auto& [s64Start, s64StreamEnd] : image.streams) {
      if (!within(s64Start) ||
          (s64StreamEnd >= 0 && (s64StreamEnd < s64Start || !within(s64StreamEnd)))) {
        return Refuse(path, u"the place of a stream");
      }
    }
    const int64_t s64RecordEnd = pRecord->s64Start + pRecord->s64Length;
    if (image.s64TailAt < s64RecordEnd + image.s64TailFromEndMin ||
        image.s64TailAt > s64RecordEnd + image.s64TailFromEndMax) {
      return Refuse(path, u"the place of its tail");
    }
    for (const ReplayFacts& replay : image.replays) {
      if (!within(replay.s64Start) || replay.s64End < replay.s64Start ||
          replay.s64End > replay.s64Limit) {
        return Refuse(replay.path, u"the place that it is written back to");
      }
      if (replay.expectedEnd && replay.s64End != *replay.expectedEnd) {
        return Refuse(replay.path, u"its length");
      }
    }
    return kOk;
  }

  const JournalFacts& m_facts;
  std::optional<Guid> m_chain;
};

}  // namespace

Result CheckJournalFacts(const JournalFacts& facts) { return CJournalChecker(facts).Run(); }

Result CheckRenameRecords(std::span<const _tagRenameInfo> records, IChainFileFacts& format) {
  const WString path = WorkFilePath(kRenameRecordsName);
  const auto refuse = [&](const char16_t* szField) { return RefuseJournal(path, szField); };
  std::set<uint32_t> moved;
  std::set<uint32_t> filled;
  for (const _tagRenameInfo& record : records) {
    if (record.nNewImgNo <= record.nOldImgNo) return refuse(u"a number that does not move up");
    if (!moved.insert(record.nOldImgNo).second) return refuse(u"an image moved twice");
    if (!filled.insert(record.nNewImgNo).second) return refuse(u"a number filled twice");
    _tagImgNameInfo name{};
    if (!GetMergeNewImgName(record.nOldImgNo, name)) {
      return refuse(u"an image that the saved names do not hold");
    }
    if (Probe(name.szPath.View()) == Presence::Absent) continue;
    CChainFileReader reader;
    ChainHeadFacts head;
    if (Failed(reader.Open(name.szPath.View())) || Failed(format.Read(reader, head, nullptr))) {
      return refuse(u"a head that cannot be read");
    }
    if (head.head.nNumber != record.nNewImgNo) return refuse(u"the number that a head bears");
  }
  return kOk;
}

Result JournalUnfit(WStringView path) {
  LogFailure(u"[Merge Recovery]%s cannot be read as a journal.\n", path);
  return Fail(Kind::InvalidData);
}

void ReadHeadsForJournalCheck(std::span<const _tagImgNameInfo> files, IChainFileFacts& format,
                              JournalFacts& facts) {
  for (const _tagImgNameInfo& file : files) {
    // An old file of the merged range may stand aside already, and it is as it was there.
    WString path(file.szPath.View());
    if (Probe(path) == Presence::Absent) {
      WString aside = path;
      if (!Failed(ReplaceExtWithT(aside)) && Probe(aside) == Presence::Present) path = aside;
    }
    CChainFileReader reader;
    ChainHeadFacts head;
    if (Failed(reader.Open(path))) continue;
    head.path = path;
    head.s64FileSize = reader.Size();
    if (Failed(format.Read(reader, head, nullptr))) continue;
    facts.heads[file.nImgNo] = head;
    // A version's last file, by the saved records, ends with a tail.
    const auto record = std::ranges::find(facts.saved, file.nImgNo, &ChainFileFacts::nNumber);
    if (record == facts.saved.end()) continue;
    const size_t nNext = size_t{record->nIndex} + 1;
    if (nNext < facts.saved.size() && facts.saved[nNext].nVersion == record->nVersion) continue;
    ChainTailFacts tail;
    if (Failed(format.Read(reader, head, &tail))) {
      facts.unreadTails.insert(file.nImgNo);
    } else {
      facts.tails[file.nImgNo] = tail;
    }
  }
}

}  // namespace fenwock
