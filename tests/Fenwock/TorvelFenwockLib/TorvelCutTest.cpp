// Torvel merges that end in the middle, as when their process dies: from one file operation on,
// every operation fails, the merge's own undo included, and the folder stays as the merge left it.
// A later process then finds what waits and recovers it. Whatever operation the cut falls on, the
// chain ends up merged or as it was, every version that should be there restores what it did, and
// no work file is left.
#include <fstream>

#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"
#include "Fenwock/TorvelFenwockLib/TorvelRecord.h"
#include "TorvelFixture.h"

namespace fenwock::test {
namespace {

using platform::Error;

// What a version is to a reader: both copies of its header, whole, and what it restores.
struct VersionState {
  std::string header;
  std::string trailer;
  uint32_t nVersion = 0;
  FileSet files;
  std::vector<std::string> missing;
  bool operator==(const VersionState&) const = default;
};

std::map<std::string, VersionState> Versions(const fs::path& folder) {
  constexpr size_t kHeaderSize = 128;
  std::map<std::string, VersionState> versions;
  for (const auto& [name, restored] : RestoreAll(folder)) {
    const std::string bytes = ReadFile(folder / name);
    versions[name] = {bytes.substr(0, kHeaderSize), bytes.substr(bytes.size() - kHeaderSize),
                      restored.nVersion, restored.files, restored.missing};
  }
  return versions;
}

class TorvelCutTest : public TorvelTest {
 protected:
  // A full version, two incremental ones and a differential one on the full version: a merge of
  // the first three brings files into the third from both before it, gives the differential the
  // files of the full version that it lacks, renames and patches the third, and deletes the others.
  void WriteChain() {
    FileSet files;
    for (int i = 0; i < 6; ++i)
      files["C:\\Data\\f" + std::to_string(i) + ".txt"] = "f" + std::to_string(i);
    m_full = m_chain.AddVersion(TorvelKind::Full, files);
    m_chain.AddVersion(TorvelKind::Incremental,
                       {{"C:\\Data\\f1.txt", "changed"}, {"C:\\g.txt", "g"}});
    m_end = m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\h.txt", "h"}}, {"C:\\Data\\f2.txt"});
    m_later = m_chain.AddVersion(TorvelKind::Differential, {{"C:\\Data\\f3.txt", "later"}});
  }

  // "" when the folder holds the chain as it was, file for file, or as the merge makes it.
  std::string Judge(const std::map<std::string, std::string>& files,
                    const std::map<std::string, VersionState>& before) const {
    if (ChainSnapshot() != files) {
      if (const std::string merged = JudgeMerged(before, Versions(Folder())); !merged.empty()) {
        return merged;
      }
    }
    for (const std::string& name : Names()) {
      if (name.ends_with(".t") || name.starts_with("QX")) return "left behind: " + name;
    }
    return "";
  }

  std::string JudgeMerged(const std::map<std::string, VersionState>& before,
                          const std::map<std::string, VersionState>& now) const {
    const std::string end = m_end.filename().string(), later = m_later.filename().string();
    if (now.size() != 2 || !now.contains(later) || now.at(later) != before.at(later)) {
      return "neither merged nor as it was";
    }
    const auto merged =
        std::ranges::find_if(now, [&](const auto& entry) { return entry.first != later; });
    const VersionState& version = merged->second;
    if (merged->first == end) return "the merged version kept its old name";
    if (version.header != version.trailer) return "the merged version's header copies differ";
    if (ExpectedHeaderCrc(Folder() / merged->first) !=
        ReadTorvelHeader(Folder() / merged->first)->nCrc) {
      return "the merged version's header is not sealed";
    }
    if (!version.missing.empty() || version.files != before.at(end).files) {
      return "the merged version does not restore what its version did";
    }
    return "";
  }

  std::u16string Dir() const { return LibraryPath(Folder()) + u"\\"; }

  // From the operation at which `ends` first answers true, every file operation fails, as when the
  // process dies there; the system lets go of the folder's lock then.
  void CutAt(std::function<bool(Operation, const std::string&)> ends, bool& bCut) {
    bCut = false;
    platform::posix::TheMachine().faultHook = [this, ends = std::move(ends), &bCut](
                                                  Operation operation, const std::string& path) {
      if (path.ends_with("QX.Lock") || fs::path(path) == Folder()) return Error::Success;
      bCut = bCut || ends(operation, path);
      return bCut ? Error::IoDevice : Error::Success;
    };
  }

  fs::path m_full, m_end, m_later;
};

TEST_F(TorvelCutTest, AMergeCutAtAnyFileOperationLosesNoVersion) {
  WriteChain();
  const std::map<std::string, VersionState> before = Versions(Folder());
  const std::map<std::string, std::string> files = ChainSnapshot();
  const fs::path saved = Folder().string() + ".saved";
  fs::copy(Folder(), saved, fs::copy_options::recursive);

  int nCut = 1;
  std::string faults;
  for (;; ++nCut) {
    fs::remove_all(Folder());
    fs::copy(saved, Folder(), fs::copy_options::recursive);
    bool bCut = false;
    CutAt([nCut, nSeen = 0](Operation, const std::string&) mutable { return ++nSeen >= nCut; },
          bCut);
    Start();
    const Result merged = Merge(m_full, m_end);
    platform::posix::TheMachine().faultHook = {};
    if (!bCut) {
      ASSERT_EQ(merged, kOk);
      break;
    }

    Start();  // as a process of its own: the merge's list is gone with the one before
    const bool bNeeded = m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1;
    if (bNeeded) {
      // Another merge would take the work folder for its own, and lose what it says.
      const std::map<std::string, std::string> waiting = Snapshot(Folder());
      EXPECT_TRUE(Failed(Merge(m_full, m_end)));
      EXPECT_EQ(Differences(waiting, Snapshot(Folder())), "") << "cut at operation " << nCut;
    }
    const Result recovered = bNeeded ? m_spFenwock->Recovery(Dir().c_str()) : kOk;
    std::string fault = Failed(recovered) ? "the recovery fails" : Judge(files, before);
    if (!fault.empty()) {
      faults += "cut at operation " + std::to_string(nCut) + (bNeeded ? ", recovered: " : ": ") +
                fault + "\n";
    }
  }
  EXPECT_GT(nCut, 100);
  EXPECT_EQ(faults, "");
  fs::remove_all(saved);
}

// Whole and sealed, a record may still be untrue, and a recovery would act on it. Cut as the older
// versions are about to go, the merge leaves the newest version renamed and patched, and its
// records; one field of them wrong and sealed again, or a record damaged, makes the recovery
// refuse and change nothing.
TEST_F(TorvelCutTest, ARecoveryRefusesARecordThatIsNotTrue) {
  WriteChain();
  bool bCut = false;
  CutAt(
      [](Operation operation, const std::string& path) {
        return operation == Operation::Create && path.ends_with("file.d");
      },
      bCut);
  Start();
  ASSERT_TRUE(Failed(Merge(m_full, m_end)));
  platform::posix::TheMachine().faultHook = {};
  ASSERT_TRUE(bCut);
  const fs::path work = Folder() / "QXRecovery";
  const CTorvelRecord records(LibraryPath(work));
  TorvelMergeRecord truth;
  ASSERT_EQ(records.Read(truth), kOk);
  ASSERT_TRUE(truth.bVersions && truth.bRename && !truth.bOlderGo);
  const fs::path cut = Folder().string() + ".cut";
  fs::copy(Folder(), cut, fs::copy_options::recursive);

  ScratchFolder elsewhere;
  const WString outside = LibraryPath(fs::path(elsewhere.Native()) / m_end.filename());
  using Edit = std::function<void(TorvelMergeRecord&)>;
  const std::pair<const char*, Edit> forgeries[] = {
      {"a version outside the folder", [&](auto& record) { record.versions[1].file = outside; }},
      {"the newest version's old name outside the folder",
       [&](auto& record) { record.rename.oldFile = outside; }},
      {"a new name that is no version's",
       [](auto& record) { record.rename.newFile.back() = u'x'; }},
      {"a header before the patch of another version",
       [](auto& record) {
         ++record.rename.original.header.nVersion;
         SealTorvelHeader(record.rename.original.header);
       }},
      {"a trailer before the patch that is not sealed",
       [](auto& record) { ++record.rename.original.trailer.nVersion; }},
      {"a patched header of another password",
       [](auto& record) {
         record.rename.patched.header.passwordVerifier[0] ^= 1;
         SealTorvelHeader(record.rename.patched.header);
       }},
      {"a record damaged", {}},
  };
  for (const auto& [szForgery, edit] : forgeries) {
    SCOPED_TRACE(szForgery);
    fs::remove_all(Folder());
    fs::copy(cut, Folder(), fs::copy_options::recursive);
    if (edit) {
      TorvelMergeRecord forged = truth;
      edit(forged);
      ASSERT_EQ(records.RecordVersions(forged.versions), kOk);
      ASSERT_EQ(records.RecordNewestRename(forged.rename), kOk);
    } else {
      std::fstream file(work / "file.n", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(9);  // behind the old name's length, in its first characters
      file.put('\x7F');
    }
    const std::map<std::string, std::string> forgedFolder = Snapshot(Folder());
    Start();
    ASSERT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    EXPECT_TRUE(Failed(m_spFenwock->Recovery(Dir().c_str())));
    EXPECT_EQ(Differences(forgedFolder, Snapshot(Folder())), "");
  }
  fs::remove_all(cut);
}

}  // namespace
}  // namespace fenwock::test
