// The records are little-endian: a path is its u32 number of UTF-16 units and the units, without
// a terminator; "file.v" is, for each version, a u32 that is 1 when it goes and 0 when it stays,
// then its path; "file.n" is the old path, the new path, then the header and the trailer as they
// are and as patched, 128 bytes each; "file.d" is empty.

#include "Fenwock/TorvelFenwockLib/TorvelRecord.h"

#include <cstring>

#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr WStringView kVersionsName = u"file.v";
constexpr WStringView kRenameName = u"file.n";
constexpr WStringView kOlderGoName = u"file.d";

// Far more than any chain's versions and paths take.
constexpr int64_t kMaxRecordSize = int64_t{1} << 24;

void PutU32(std::vector<uint8_t>& out, uint32_t nValue) {
  const ConstBytes bytes = BytesOf(nValue);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutPath(std::vector<uint8_t>& out, const WString& path) {
  PutU32(out, static_cast<uint32_t>(path.size()));
  const auto* p = reinterpret_cast<const uint8_t*>(path.data());
  out.insert(out.end(), p, p + path.size() * sizeof(char16_t));
}

void PutHeaders(std::vector<uint8_t>& out, const TorvelHeaderPair& pair) {
  for (const _tagTorvelImageHeader* pHeader : {&pair.header, &pair.trailer}) {
    const ConstBytes bytes = BytesOf(*pHeader);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
}

// Takes fields from the front of a record; any field that runs past its end fails the reader.
class CFieldReader {
 public:
  explicit CFieldReader(ConstBytes bytes) : m_rest(bytes) {}

  bool AtEnd() const { return m_rest.empty(); }

  bool Take(Bytes out) {
    if (out.size() > m_rest.size()) return false;
    std::memcpy(out.data(), m_rest.data(), out.size());
    m_rest = m_rest.subspan(out.size());
    return true;
  }

  bool TakePath(WString& path) {
    uint32_t nChars = 0;
    if (!Take(WritableBytesOf(nChars)) || nChars == 0 ||
        nChars > m_rest.size() / sizeof(char16_t)) {
      return false;
    }
    path.resize(nChars);
    return Take({reinterpret_cast<uint8_t*>(path.data()), nChars * sizeof(char16_t)});
  }

  bool TakeHeaders(TorvelHeaderPair& pair) {
    return Take(WritableBytesOf(pair.header)) && Take(WritableBytesOf(pair.trailer));
  }

 private:
  ConstBytes m_rest;
};

Result ReadWhole(const WString& path, std::vector<uint8_t>& content) {
  platform::File file =
      NETPATHACCESS::CreateFile(path, {platform::Access::Read, platform::Share::ReadWrite});
  const std::optional<int64_t> size = file ? file.Size() : std::nullopt;
  if (!size || *size > kMaxRecordSize) return Fail(Kind::ReadFailed);
  content.resize(static_cast<size_t>(*size));
  if (file.ReadAt(0, content) != content.size()) return Fail(Kind::ReadFailed);
  return kOk;
}

Result Malformed(const WString& path) {
  LogFailure(u"[Merge Recovery]%s is no record of a Torvel merge.\n", path);
  return Fail(Kind::InvalidData);
}

}  // namespace

bool TorvelHeaderPair::operator==(const TorvelHeaderPair& other) const {
  return std::memcmp(&header, &other.header, sizeof header) == 0 &&
         std::memcmp(&trailer, &other.trailer, sizeof trailer) == 0;
}

WString CTorvelRecord::PathOf(WStringView name) const { return m_workDir + u'\\' + WString(name); }

Result CTorvelRecord::Save(WStringView name, ConstBytes content) const {
  const WString path = PathOf(name);
  QX_TRY(Logged(SaveWholeFile(path, content)));
  return SealJournal(path);
}

Result CTorvelRecord::RecordVersions(const std::vector<TorvelMovedVersion>& versions) const {
  std::vector<uint8_t> content;
  for (const TorvelMovedVersion& version : versions) {
    PutU32(content, version.bGoes ? 1 : 0);
    PutPath(content, version.file);
  }
  return Save(kVersionsName, content);
}

Result CTorvelRecord::RecordNewestRename(const TorvelNewestRename& rename) const {
  std::vector<uint8_t> content;
  PutPath(content, rename.oldFile);
  PutPath(content, rename.newFile);
  PutHeaders(content, rename.original);
  PutHeaders(content, rename.patched);
  return Save(kRenameName, content);
}

Result CTorvelRecord::RecordThatOlderVersionsGo() const { return Save(kOlderGoName, {}); }

Presence CTorvelRecord::Probe() const {
  Presence found = Presence::Absent;
  for (const WStringView name : {kVersionsName, kRenameName, kOlderGoName}) {
    const Presence presence = fenwock::Probe(PathOf(name));
    if (presence == Presence::Present) return presence;
    if (presence == Presence::Unknown) found = presence;
  }
  return found;
}

// The first record that is sealed names the merge, and the others must be of the same merge. The
// records go in their order when the merge or its recovery ends, so any of them may be missing.
Result CTorvelRecord::Read(TorvelMergeRecord& record) const {
  record = {};
  bool bNamed = false;
  std::vector<uint8_t> content;
  // Whether the record is sealed, and then its bytes.
  const auto readSealed = [&](WStringView name, bool& bSealed) {
    const WString path = PathOf(name);
    SealState state = SealState::Unsealed;
    QX_TRY(bNamed ? CheckJournalSeal(path, state) : AdoptJournalSeal(path, state));
    bSealed = state == SealState::Sealed;
    bNamed = bNamed || bSealed;
    content.clear();
    return bSealed ? ReadWhole(path, content) : kOk;
  };

  QX_TRY(readSealed(kVersionsName, record.bVersions));
  for (CFieldReader fields(content); !fields.AtEnd();) {
    uint32_t nGoes = 0;
    TorvelMovedVersion version;
    if (!fields.Take(WritableBytesOf(nGoes)) || nGoes > 1 || !fields.TakePath(version.file)) {
      return Malformed(PathOf(kVersionsName));
    }
    version.bGoes = nGoes == 1;
    record.versions.push_back(std::move(version));
  }

  QX_TRY(readSealed(kRenameName, record.bRename));
  if (record.bRename) {
    CFieldReader fields(content);
    TorvelNewestRename& rename = record.rename;
    if (!fields.TakePath(rename.oldFile) || !fields.TakePath(rename.newFile) ||
        !fields.TakeHeaders(rename.original) || !fields.TakeHeaders(rename.patched) ||
        !fields.AtEnd()) {
      return Malformed(PathOf(kRenameName));
    }
  }
  return readSealed(kOlderGoName, record.bOlderGo);
}

// In the order of the records, each seal before its record: at every point the records that are
// left say no more than those before did, and the one that says that the older versions go, which
// must not be taken back while anything could still be undone, goes last.
Result CTorvelRecord::Retire() const {
  for (const WStringView name : {kVersionsName, kRenameName, kOlderGoName}) {
    const WString path = PathOf(name);
    QX_TRY(UnsealJournal(path));
    QX_TRY(DeleteFileForce(path));
  }
  return kOk;
}

}  // namespace fenwock
