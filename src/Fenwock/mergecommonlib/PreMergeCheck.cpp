#include "Fenwock/mergecommonlib/PreMergeCheck.h"

#include <algorithm>

#include <cstdio>
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Platform/Console.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

constexpr int32_t kNoParent = -1;

// Far beyond any chain: below it, no sum of a start and a length can overflow.
constexpr int64_t kFarBeyondAnyChain = int64_t{1} << 61;

class CPreMergeChecker {
 public:
  explicit CPreMergeChecker(const ChainFacts& facts) : m_facts(facts) {}

  Result Run() {
    if (m_facts.list.empty() || m_facts.tails.empty()) return Refuse(u"image list", u"empty");
    QX_TRY(CheckListAgainstHeads());
    for (const ChainTailFacts& tail : m_facts.tails) QX_TRY(CheckTail(tail));
    QX_TRY(CheckEveryVersionEndsInItsTail());
    QX_TRY(CheckParents());
    return CheckUnlistedFiles();
  }

 private:
  bool HasVersion(uint32_t nVersion) const {
    return std::ranges::any_of(
        m_facts.list, [&](const ChainListFacts& item) { return item.nVersion == nVersion; });
  }

  const ChainHeadFacts* HeadOf(uint32_t nIndex) const {
    const auto it = m_facts.heads.find(nIndex);
    return it == m_facts.heads.end() ? nullptr : &it->second;
  }

  Result Refuse(WStringView file, const char16_t* szField) const {
    LogFailure(u"Merge check: %s disagrees in %s.\n", file, szField);
    return Fail(Kind::InvalidData);
  }

  Result Refuse(uint32_t nIndex, const char16_t* szField) const {
    const ChainHeadFacts* pHead = HeadOf(nIndex);
    if (pHead) return Refuse(pHead->path, szField);
    LogFailure(u"Merge check: the file of index %d disagrees in %s.\n", nIndex, szField);
    return Fail(Kind::InvalidData);
  }

  // The key code that most files of the list bear; a file that bears another is the odd one.
  uint32_t ChainKeyCode() const {
    std::map<uint32_t, size_t> counts;
    for (const auto& [nIndex, head] : m_facts.heads) ++counts[head.nKeyCode];
    const auto most = std::ranges::max_element(
        counts, [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first;
  }

  // Each file of the list has a head that names it, and one chain of one kind, enciphered one way.
  Result CheckListAgainstHeads() {
    const uint32_t nKeyCode = ChainKeyCode();
    const ChainHeadFacts* pFirst = nullptr;
    for (const ChainListFacts& item : m_facts.list) {
      const ChainHeadFacts* pHead = HeadOf(item.nIndex);
      if (!pHead) return Refuse(item.nIndex, u"presence");
      const ChainFileFacts& head = pHead->head;
      if (head.nIndex != item.nIndex) return Refuse(pHead->path, u"its index");
      if (head.nNumber != item.nNumber) return Refuse(pHead->path, u"its file number");
      if (head.nVersion != item.nVersion) return Refuse(pHead->path, u"its version");
      if (!pFirst) pFirst = pHead;
      if (pHead->chain != pFirst->chain) return Refuse(pHead->path, u"the chain identity");
      if (pHead->nKind != pFirst->nKind) return Refuse(pHead->path, u"its magic or format");
      if (pHead->nKeyCode != nKeyCode) return Refuse(pHead->path, u"its key code");
    }
    return kOk;
  }

  Result CheckRecordAgainstHead(const ChainFileFacts& record, WStringView tailPath) {
    const ChainHeadFacts* pHead = HeadOf(record.nIndex);
    if (!pHead) {
      // A version that a merge has deleted may stay listed in later tails; one that the image list
      // holds must have every file there.
      if (!HasVersion(record.nVersion)) return kOk;
      return Refuse(tailPath, u"a record of a file that the image list lacks");
    }
    const ChainFileFacts& head = pHead->head;
    if (record.nVersion != head.nVersion) return Refuse(pHead->path, u"the record's version");
    if (record.nType != head.nType) return Refuse(pHead->path, u"the record's type");
    if (record.s64Stamp != head.s64Stamp) return Refuse(pHead->path, u"the record's stamp");
    if (record.nNumber != head.nNumber) return Refuse(pHead->path, u"the record's file number");
    if (record.s64Start != head.s64Start) return Refuse(pHead->path, u"the record's start");
    if (record.parent && record.parent != head.parent) {
      return Refuse(pHead->path, u"the record's parent");
    }
    if (record.identity && record.identity != head.identity) {
      return Refuse(pHead->path, u"the record's chain identity");
    }
    if (record.storage && record.storage != head.storage) {
      return Refuse(pHead->path, u"the record's storage value");
    }
    if (record.s64Length < 0 || record.s64Length > pHead->s64FileSize - pHead->s64Overhead) {
      return Refuse(pHead->path, u"the record's length: the file is shorter");
    }
    return kOk;
  }

  // In block order, one after the other, each as its head says and as every other tail says.
  Result CheckTail(const ChainTailFacts& tail) {
    const ChainHeadFacts* pOwn = HeadOf(tail.nIndex);
    if (!pOwn || tail.records.empty()) return Refuse(tail.nIndex, u"its tail");
    if (tail.records.back().nIndex != tail.nIndex) return Refuse(pOwn->path, u"its tail's end");
    const ChainFileFacts* pPrevious = nullptr;
    for (size_t i = 0; i < tail.records.size(); ++i) {
      const ChainFileFacts& record = tail.records[i];
      if (record.nIndex != i) return Refuse(pOwn->path, u"the order of its tail's records");
      if (!IsWithinReach(record)) return Refuse(pOwn->path, u"a record's place beyond any chain");
      if (pPrevious && !FollowsInTail(*pPrevious, record, m_facts.bVersionsFilesAdjoin)) {
        return Refuse(pOwn->path, u"the places of its tail's records");
      }
      QX_TRY(CheckRecordAgainstHead(record, pOwn->path));
      const auto [it, bNew] = m_copies.emplace(record.nIndex, record);
      if (!bNew && !it->second.SameAs(record)) {
        return Refuse(pOwn->path, u"a record that another tail holds otherwise");
      }
      pPrevious = &record;
    }
    if (tail.s64LeastOwnLength && tail.records.back().s64Length < *tail.s64LeastOwnLength) {
      return Refuse(pOwn->path, u"the record's length: it ends before the padding of its tail");
    }
    return CheckStreams(tail, *pOwn);
  }

  Result CheckStreams(const ChainTailFacts& tail, const ChainHeadFacts& own) {
    const uint32_t nVersion = own.head.nVersion;
    int64_t s64Begin = INT64_MAX;
    int64_t s64End = INT64_MIN;
    for (const ChainFileFacts& record : tail.records) {
      if (record.nVersion != nVersion) continue;
      s64Begin = std::min(s64Begin, record.s64Start);
      s64End = std::max(s64End, record.s64Start + record.s64Length);
    }
    for (const auto& [s64Start, s64StreamEnd] : tail.streams) {
      const bool bEndOk = s64StreamEnd < 0 || (s64StreamEnd >= s64Start && s64StreamEnd <= s64End);
      if (s64Start < s64Begin || s64Start > s64End || !bEndOk) {
        return Refuse(own.path, u"the place of a stream");
      }
    }
    return kOk;
  }

  // Each version's files are those that the newest tail lists for it, and its last one is the
  // file that the image list takes for its last: a file that the list set aside or left out would
  // otherwise be left behind while its base goes.
  Result CheckEveryVersionEndsInItsTail() {
    const ChainTailFacts& newest =
        *std::ranges::max_element(m_facts.tails, {}, &ChainTailFacts::nIndex);
    std::map<uint32_t, uint32_t> lastOfVersion;
    for (const ChainFileFacts& record : newest.records)
      lastOfVersion[record.nVersion] = record.nIndex;
    for (const ChainFileFacts& record : newest.records) {
      if (HasVersion(record.nVersion) && !HeadOf(record.nIndex)) {
        return Refuse(newest.nIndex, u"a file of a listed version that the image list lacks");
      }
    }
    for (const ChainListFacts& item : m_facts.list) {
      const bool bListed = std::ranges::any_of(newest.records, [&](const ChainFileFacts& record) {
        return record.nIndex == item.nIndex;
      });
      if (!bListed) return Refuse(item.nIndex, u"a file that the newest tail does not list");
      const auto it = lastOfVersion.find(item.nVersion);
      if (it == lastOfVersion.end()) return Refuse(item.nIndex, u"a version that no tail lists");
      if (item.bLastOfVersion != (it->second == item.nIndex)) {
        return Refuse(item.nIndex, u"whether it ends its version");
      }
    }
    for (const auto& [nVersion, nLast] : lastOfVersion) {
      if (!HasVersion(nVersion)) continue;
      const uint32_t nIndex = nLast;
      const bool bTail = std::ranges::any_of(
          m_facts.tails, [&](const ChainTailFacts& tail) { return tail.nIndex == nIndex; });
      if (!bTail) return Refuse(nIndex, u"the tail of its version");
    }
    return kOk;
  }

  // A full version builds on nothing, an incremental on the version before, a differential on the
  // full one before it.
  Result CheckParents() {
    const ChainTailFacts& newest =
        *std::ranges::max_element(m_facts.tails, {}, &ChainTailFacts::nIndex);
    std::optional<int32_t> previous;
    std::optional<int32_t> lastFull;
    const std::vector<ChainFileFacts>& records = newest.records;
    for (size_t i = 0; i < records.size(); ++i) {
      const ChainFileFacts& record = records[i];
      const ChainHeadFacts* pHead = HeadOf(record.nIndex);
      const auto type = static_cast<ImgType>(record.nType);
      const std::optional<int32_t> expected =
          IsFull(type) ? std::optional(kNoParent)
                       : (type == ImgType::Differential ? lastFull : previous);
      if (pHead && pHead->head.parent && pHead->head.parent != expected) {
        return Refuse(pHead->path, u"its parent");
      }
      const bool bLast = i + 1 == records.size() || records[i + 1].nVersion != record.nVersion;
      if (!bLast) continue;
      previous = static_cast<int32_t>(record.nIndex);
      if (IsFull(type)) lastFull = previous;
    }
    return kOk;
  }

  // The list goes by the chain identity of the heads, so a file of the chain whose head bears
  // another is left out of it, and the merge would leave it behind while its base goes. A file that
  // the list lacks belongs to the chain when the newest tail lists it as its head describes it, or
  // when its own tail lists the chain's newest file as the newest tail does: a newer version.
  Result CheckUnlistedFiles() {
    const ChainTailFacts& newest =
        *std::ranges::max_element(m_facts.tails, {}, &ChainTailFacts::nIndex);
    const ChainFileFacts& newestFile = newest.records.back();
    const Guid& chain = m_facts.heads.begin()->second.chain;
    for (const UnlistedFileFacts& file : m_facts.unlisted) {
      const ChainFileFacts& head = file.head.head;
      const bool bListedByTail = std::ranges::any_of(newest.records, [&](const auto& record) {
        return record.nIndex == head.nIndex && record.nNumber == head.nNumber &&
               record.nVersion == head.nVersion && record.s64Stamp == head.s64Stamp &&
               record.s64Start == head.s64Start &&
               (!file.tail || file.tail->records.back().SameAs(record));
      });
      const bool bNewer =
          file.tail && head.nIndex > newestFile.nIndex &&
          std::ranges::any_of(file.tail->records, [&](const ChainFileFacts& record) {
            return record.SameAs(newestFile);
          });
      if (!bListedByTail && !bNewer) continue;
      return Refuse(file.head.path,
                    file.head.chain == chain
                        ? u"its absence from the image list"
                        : u"the chain identity, which leaves it out of the image list");
    }
    return kOk;
  }

  const ChainFacts& m_facts;
  std::map<uint32_t, ChainFileFacts> m_copies;
};

}  // namespace

bool IsWithinReach(const ChainFileFacts& record) {
  return record.s64Start >= -kFarBeyondAnyChain && record.s64Start <= kFarBeyondAnyChain &&
         record.s64Length >= 0 && record.s64Length <= kFarBeyondAnyChain;
}

bool FollowsInTail(const ChainFileFacts& previous, const ChainFileFacts& record,
                   bool bVersionsFilesAdjoin) {
  const int64_t s64PreviousEnd = previous.s64Start + previous.s64Length;
  if (record.s64Start < s64PreviousEnd || record.nNumber <= previous.nNumber ||
      record.nVersion < previous.nVersion) {
    return false;
  }
  return !bVersionsFilesAdjoin || record.nVersion != previous.nVersion ||
         record.s64Start == s64PreviousEnd;
}

bool ChainFileFacts::SameAs(const ChainFileFacts& other) const {
  return nIndex == other.nIndex && nNumber == other.nNumber && nVersion == other.nVersion &&
         nType == other.nType && s64Stamp == other.s64Stamp && s64Start == other.s64Start &&
         parent == other.parent && identity == other.identity && storage == other.storage &&
         s64Length == other.s64Length;
}

Result CheckChainFacts(const ChainFacts& facts) { return CPreMergeChecker(facts).Run(); }

namespace {

// The files of the image folder that the list does not hold, but that bear the backup's name as
// its own files do (in the same case: another backup may differ in no more) and their extension,
// each as the format reads it; a file that it cannot read as one of its own is no concern of the
// chain.
Result ReadUnlistedFiles(IChainFileFacts& format, ChainFacts& facts) {
  const std::span<const _tagImgListItem> list = GetImgList();
  if (list.empty()) return kOk;
  const WStringView first = FileNameOf(list.front().szPath.View());
  const size_t nDot = first.rfind(u'.');
  const WString pattern = u"*" + WString(nDot == WStringView::npos ? u"" : first.substr(nDot));
  std::vector<WString> paths;
  QX_TRY(Logged(ListFiles(GetImageDir(), pattern, paths)));
  for (const WString& path : paths) {
    const bool bListed = std::ranges::any_of(list, [&](const _tagImgListItem& item) {
      return FileNameOf(item.szPath.View()) == FileNameOf(path);
    });
    if (bListed || !FileNameOf(path).starts_with(GetBackupName())) continue;
    UnlistedFileFacts file;
    file.head.path = path;
    CChainFileReader reader;
    if (Failed(reader.Open(path))) continue;
    file.head.s64FileSize = reader.Size();
    if (Failed(format.Read(reader, file.head, nullptr))) continue;
    ChainTailFacts tail;
    if (!Failed(format.Read(reader, file.head, &tail))) file.tail = std::move(tail);
    facts.unlisted.push_back(std::move(file));
  }
  return kOk;
}

}  // namespace

Result CheckListedChain(IChainFileFacts& format) {
  ChainFacts facts;
  facts.bVersionsFilesAdjoin = format.VersionsFilesAdjoin();
  for (const _tagImgListItem& item : GetImgList()) {
    facts.list.push_back({item.nFileNo, item.nImgNo, item.nVersion, item.IsLastOfVersion()});
    CChainFileReader file;
    QX_TRY(file.Open(item.szPath.View()));
    ChainHeadFacts& head = facts.heads[item.nFileNo];
    head.path = WString(item.szPath.View());
    head.s64FileSize = file.Size();
    QX_TRY(format.Read(file, head, item.IsLastOfVersion() ? &facts.tails.emplace_back() : nullptr));
  }
  QX_TRY(ReadUnlistedFiles(format, facts));
  return CheckChainFacts(facts);
}

Result ChainFileUnfit(WStringView path, const char16_t* szWhat) {
  LogFailure(u"Merge check: %s cannot be read: %s.\n", path, szWhat);
  return Fail(Kind::InvalidData);
}

Result CChainFileReader::Open(WStringView path) {
  m_path = WString(path);
  m_file = NETPATHACCESS::CreateFile(path, {platform::Access::Read, platform::Share::ReadWrite});
  const std::optional<int64_t> size = m_file ? m_file.Size() : std::nullopt;
  if (!size) return ChainFileUnfit(path, u"missing");
  m_s64Size = *size;
  return kOk;
}

Result CChainFileReader::ReadAt(int64_t s64Offset, Bytes buffer, const char16_t* szWhat) {
  const auto nLength = static_cast<int64_t>(buffer.size());
  const int64_t s64At = s64Offset < 0 ? m_s64Size + s64Offset : s64Offset;
  if (s64At < 0 || s64At > m_s64Size - nLength) return ChainFileUnfit(m_path, szWhat);
  const std::optional<size_t> nRead = m_file.ReadAt(s64At, buffer);
  return nRead == buffer.size() ? kOk : ChainFileUnfit(m_path, szWhat);
}

}  // namespace fenwock
