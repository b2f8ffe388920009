// One wrong field in a record that a Torvel merge believes, with the record sealed again as its
// writer seals it: a merge either refuses and leaves the chain as it was, or merges, and then every
// version that the forgery left whole restores what it did.
#include <sstream>

#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"
#include "TorvelFixture.h"
#include "support/Forgery/FieldForgery.h"

namespace fenwock::test {
namespace {

constexpr int64_t kHeaderSize = sizeof(_tagTorvelImageHeader);
constexpr std::u16string_view kPassword = u"pässwörd";

// The fields that the listing, the catalog or the merge go by. The carried bytes are nobody's, the
// date only names the merged version, and the two values that it takes over from the oldest
// version are only carried.
const RecordLayout kHeaderLayout{"header",
                                 sizeof(_tagTorvelImageHeader),
                                 {FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, magic, 0),
                                  FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, chainId, 0),
                                  FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, nVersion, 0),
                                  FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, nCatalogCrc, 0),
                                  FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, passwordVerifier, 0),
                                  FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, nFlags, 0),
                                  FENWOCK_RECORD_FIELD(_tagTorvelImageHeader, encryption, 0)},
                                 SealedBy(&SealTorvelHeader)};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> FieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  return fields;
}

// One wrong field of the first and of the last line of each catalog, the catalog sealed again
// into both header copies: the kind of the line, and the path. A file's size only weighs the
// progress. The other value of a field is the same field of the line after it.
std::vector<Forgery> CatalogForgeries(const std::vector<std::pair<std::string, fs::path>>& tvds) {
  std::vector<Forgery> forgeries;
  for (const auto& [role, tvd] : tvds) {
    const std::vector<std::string> lines = Lines(ReadCatalog(tvd));
    if (lines.empty()) continue;
    for (const size_t nLine : {size_t{0}, lines.size() - 1}) {
      const std::vector<std::string> fields = FieldsOf(lines[nLine]);
      const std::vector<std::string> next = FieldsOf(lines[(nLine + 1) % lines.size()]);
      const auto forge = [&](size_t nField, const std::string& what, const std::string& value) {
        std::vector<std::string> forged = fields;
        forged[nField] = value;
        std::string line = forged[0];
        for (size_t i = 1; i < forged.size(); ++i) line += "\t" + forged[i];
        std::vector<std::string> text = lines;
        text[nLine] = line;
        forgeries.push_back({role + ", catalog line " + std::to_string(nLine) + ", " + what,
                             [tvd, catalog = Joined(text)] { WriteCatalog(tvd, catalog); }});
      };
      const RecordField kind{"its kind", 0, 1};
      for (const WrongValue& value : WrongValuesOf(kind, fields[0], next[0])) {
        forge(0, "its kind: " + value.what, value.bytes);
      }
      const RecordField path{"its path", 0, fields.back().size()};
      for (const WrongValue& value : WrongValuesOf(path, fields.back(), next.back())) {
        forge(fields.size() - 1, "its path: " + value.what, value.bytes);
      }
    }
  }
  return forgeries;
}

// What a refused merge changed: files that it brought in and left are told from everything else.
std::string RefusalFault(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after) {
  const std::string changed = Differences(before, after);
  if (changed.empty()) return {};
  const bool bOnlyNew =
      changed.find(" gone:") == std::string::npos && changed.find(" changed:") == std::string::npos;
  return (bOnlyNew ? "refused, and left what it brought in:" : "refused, and changed") + changed;
}

class TorvelForgeryTest : public TorvelTest {
 protected:
  // A full version, two incremental ones, and after them a differential on the full version, an
  // incremental on that, and another differential on the full version.
  void WriteChain() {
    m_chain.SetPassword(std::u16string(kPassword));
    const auto add = [this](const char* szRole, TorvelKind kind, const FileSet& changes,
                            const std::vector<std::string>& removed = {}) {
      const std::string role =
          std::string(szRole) + " (version " + std::to_string(m_chain.LastVersion() + 1) + ")";
      m_tvds.emplace_back(role, m_chain.AddVersion(kind, changes, removed));
    };
    add("the full version, the range's begin", TorvelKind::Full,
        {{"C:\\Users\\a.txt", "alpha"},
         {"C:\\Users\\Docs\\b.txt", "bravo"},
         {"C:\\Users\\Docs\\c.txt", "charlie"},
         {"D:\\d.bin", std::string(5000, 'd')}});
    add("an incremental version in the range", TorvelKind::Incremental,
        {{"C:\\Users\\a.txt", "alpha changed"}, {"C:\\Users\\e.txt", "echo"}},
        {"C:\\Users\\Docs\\c.txt"});
    add("the range's end", TorvelKind::Incremental, {{"D:\\f.txt", "foxtrot"}});
    add("a differential after the range", TorvelKind::Differential,
        {{"C:\\Users\\Docs\\c.txt", "charlie"}, {"C:\\Users\\g.txt", "golf"}});
    add("an incremental on it", TorvelKind::Incremental, {{"C:\\Users\\h.txt", "hotel"}});
    add("another differential after the range", TorvelKind::Differential,
        {{"C:\\Users\\a.txt", "alpha"}, {"C:\\Users\\i.txt", "india"}});
    m_original = RestoreAll(Folder());
    m_saved = Snapshot(Folder());
  }

  // Puts back only what differs from the chain as it was written: most forgeries are refused
  // with nothing changed but the forged file.
  void RestoreChain() {
    const std::map<std::string, std::string> now = Snapshot(Folder());
    for (const auto& [name, content] : now) {
      if (!m_saved.contains(name)) fs::remove_all(Folder() / name);
    }
    for (const auto& [name, content] : m_saved) {
      const auto it = now.find(name);
      if (it != now.end() && it->second == content) continue;
      if (name.ends_with('/')) {
        fs::create_directories(Folder() / name);
      } else {
        // Not through another name that the merge may have given the file.
        fs::remove(Folder() / name);
        WriteFile(Folder() / name, content);
      }
    }
  }

  // Merges the range of the chain as the forgery left it, and tells what went wrong, if anything.
  std::string MergeOfAForgery(size_t nBegin, size_t nEnd) {
    const auto forged = RestoreAll(Folder());
    const auto wasWhole = [&](const std::string& name) {
      const auto it = forged.find(name);
      const auto original = m_original.find(name);
      return it != forged.end() && original != m_original.end() &&
             it->second.files == original->second.files && it->second.missing.empty() &&
             original->second.missing.empty();
    };
    const auto before = ChainSnapshot();
    Start(kPassword);
    const Result result = Merge(m_tvds[nBegin].second, m_tvds[nEnd].second);
    Ignore(m_spFenwock->Uninit());
    if (Failed(result)) return RefusalFault(before, ChainSnapshot());

    const auto after = RestoreAll(Folder());
    // Every version but those of the range before its end stays.
    for (size_t i = 0; i < m_tvds.size(); ++i) {
      if (i >= nBegin && i < nEnd) continue;
      const std::string name = m_tvds[i].second.filename().string();
      if (!wasWhole(name)) continue;
      // The end has its new name: the one that the folder did not hold before.
      std::string now = name;
      if (i == nEnd) {
        for (const auto& [afterName, version] : after) {
          if (!forged.contains(afterName)) now = afterName;
        }
      }
      const auto it = after.find(now);
      if (it == after.end()) return "merged, and " + m_tvds[i].first + " is gone";
      if (it->second.files != m_original.at(name).files || !it->second.missing.empty()) {
        return "merged, and " + m_tvds[i].first + " restores otherwise";
      }
      // The listing takes a version that others follow only with both header copies alike.
      if (i != nEnd) continue;
      const std::string bytes = ReadFile(Folder() / now);
      if (bytes.compare(0, kHeaderSize, bytes, bytes.size() - kHeaderSize, kHeaderSize) != 0) {
        return "merged, and " + m_tvds[i].first + " has header copies that differ";
      }
    }
    return {};
  }

  std::map<std::string, std::string> m_saved;
  std::vector<std::pair<std::string, fs::path>> m_tvds;  // what each version is, and its file
  std::map<std::string, RestoredVersion> m_original;
};

TEST_F(TorvelForgeryTest, OneWrongFieldInAHeaderOrCatalogLosesNoVersion) {
  WriteChain();
  std::vector<SealedRecord> records;
  for (const auto& [role, tvd] : m_tvds) {
    records.push_back({role + ", header", &kHeaderLayout, tvd, {0, -kHeaderSize}});
  }
  std::vector<Forgery> forgeries = FieldForgeries(records);
  for (Forgery& forgery : CatalogForgeries(m_tvds)) forgeries.push_back(std::move(forgery));

  std::vector<std::string> faults;
  for (const Forgery& forgery : forgeries) {
    RestoreChain();
    forgery.apply();
    if (const std::string fault = MergeOfAForgery(0, 2); !fault.empty()) {
      faults.push_back(forgery.name + ": " + fault);
    }
  }
  EXPECT_GT(forgeries.size(), 400U);
  // Open: another chain identity in a header leaves that version out of the listing, as if it
  // were another chain's, and nothing of the chain names its versions otherwise; and an end whose
  // header gives it a number above every later version's makes them the range's, which no other
  // record of theirs contradicts.
  const std::vector<std::string> kOpen{
      ", header, chainId: ", "the range's end (version 3), header, nVersion: the largest"};
  EXPECT_EQ(FaultsBeyond(faults, kOpen), "");
}

// The undo's own records, one field wrong as a writer's fault leaves them, between the merge that
// fails after everything was brought in and the undo that reads them: the count of files brought
// in, the list file's block header, and the paths that it lists.
TEST_F(TorvelForgeryTest, OneWrongFieldInTheUndoRecordsLeavesTheChainAsItWas) {
  WriteChain();
  const fs::path work = Folder() / "QXRecovery";
  ScratchFolder aside;
  const fs::path count = fs::path(aside.Native()) / "file.c";
  const fs::path list = fs::path(aside.Native()) / "file.r";
  const std::string endName = m_tvds[2].second.filename().string();
  // Fails the rename of the end after its move test; once the merge has failed, the work files
  // are taken aside, or put in place of the merge's own before the undo reads them.
  const auto failLate = [&](bool bTakeAside) {
    platform::posix::TheMachine().faultHook =
        [=, nMoves = 0, bFailed = false](Operation operation, const std::string& path) mutable {
          if (operation == Operation::Move && path.ends_with(endName) && ++nMoves == 2) {
            bFailed = true;
            return platform::Error::DiskFull;
          }
          if (bFailed && operation == Operation::Open && path.ends_with("file.v.SL")) {
            bFailed = false;
            for (const fs::path& file : {count, list}) {
              const fs::path used = work / file.filename();
              bTakeAside ? fs::copy_file(used, file, fs::copy_options::overwrite_existing)
                         : fs::copy_file(file, used, fs::copy_options::overwrite_existing);
            }
          }
          return platform::Error::Success;
        };
  };
  failLate(true);
  Start(kPassword);
  ASSERT_TRUE(Failed(Merge(m_tvds[0].second, m_tvds[2].second)));
  Ignore(m_spFenwock->Uninit());
  ASSERT_EQ(Differences(m_saved, ChainSnapshot()), "");
  const std::string trueCount = ReadFile(count);
  const std::string trueList = ReadFile(list);

  std::vector<std::u16string> paths;
  {
    CCompressedFile file;
    ASSERT_EQ(file.Open(LibraryPath(list)), kOk);
    std::u16string block(CCompressedFile::kMaxBlockData / 2, u'\0');
    uint32_t nLength = CCompressedFile::kMaxBlockData;
    ASSERT_EQ(file.Read(block.data(), nLength), kOk);
    block.resize(nLength / 2);
    for (size_t nStart = 0; nStart < block.size();) {
      paths.emplace_back(block.c_str() + nStart);
      nStart += paths.back().size() + 1;
    }
  }
  ASSERT_GE(paths.size(), 2U);
  const auto writeList = [list](std::vector<std::u16string> records) {
    CCompressedFile file;
    Ignore(file.Create(LibraryPath(list), false));
    for (const std::u16string& record : records) {
      Ignore(file.Write(record.c_str(), static_cast<uint32_t>((record.size() + 1) * 2)));
    }
    Ignore(file.Close());
  };

  const auto unsealed = [](std::string&) {};
  const RecordLayout countLayout{"count", 8, {{"the number of files brought in", 0, 8}}, unsealed};
  const RecordLayout blockLayout{
      "block header", 8, {{"its raw size", 0, 4, 2}, {"its stored size", 4, 4, 2}}, unsealed};
  std::vector<Forgery> forgeries = FieldForgeries(
      {{"the count file", &countLayout, count, {0}}, {"the list file", &blockLayout, list, {0}}});
  for (const size_t nPath : {size_t{0}, paths.size() - 1}) {
    const std::u16string& truth = paths[nPath];
    std::u16string flipped = truth;
    flipped.back() = static_cast<char16_t>(flipped.back() ^ 1);
    const std::pair<const char*, std::u16string> values[] = {
        {"one character changed", flipped},
        {"cut short", truth.substr(0, truth.size() - 1)},
        {"the other path", paths[(nPath + 1) % paths.size()]}};
    for (const auto& [szWhat, value] : values) {
      std::vector<std::u16string> records = paths;
      records[nPath] = value;
      forgeries.push_back({"the list file, path " + std::to_string(nPath) + ": " + szWhat,
                           [=] { writeList(records); }});
    }
  }

  std::vector<std::string> faults;
  for (const Forgery& forgery : forgeries) {
    RestoreChain();
    WriteFile(count, trueCount);
    WriteFile(list, trueList);
    forgery.apply();
    failLate(false);
    Start(kPassword);
    const Result result = Merge(m_tvds[0].second, m_tvds[2].second);
    Ignore(m_spFenwock->Uninit());
    platform::posix::TheMachine().faultHook = {};
    const std::string fault = Failed(result) ? RefusalFault(m_saved, ChainSnapshot()) : "merged";
    if (!fault.empty()) faults.push_back(forgery.name + ": " + fault);
  }
  EXPECT_GT(forgeries.size(), 20U);
  // Open: the undo believes its list and its count, which lie in the work folder only for the
  // length of the call. A wrong field there leaves some of what the merge brought in: links or
  // copies, in the data folders that were filled, of files that older versions hold, so that
  // every version restores as before. Putting them back whatever the files say would take a second
  // list, in memory, of every file brought in.
  EXPECT_EQ(FaultsBeyond(faults, {": refused, and left what it brought in:"}), "");
}

}  // namespace
}  // namespace fenwock::test
