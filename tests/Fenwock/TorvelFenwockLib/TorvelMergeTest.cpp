// Torvel chains merged end to end through the component: what each version restores before and
// after, the newest version's name and header, and what is left in the image folder.
#include <sys/stat.h>

#include "TorvelFixture.h"

namespace fenwock::test {
namespace {

using Kind_ = TorvelKind;

const FileSet kFirst = {{"C:\\Users\\a.txt", "alpha"},
                        {"C:\\Users\\Docs\\b.txt", "bravo"},
                        {"D:\\c.bin", std::string(5000, 'c')}};

class TorvelMergeTest : public TorvelTest {
 protected:
  // The restored files of a version by its number.
  static const RestoredVersion* Find(const std::map<std::string, RestoredVersion>& all,
                                     uint32_t nVersion, std::string* pName = nullptr) {
    for (const auto& [name, version] : all) {
      if (version.nVersion != nVersion) continue;
      if (pName) *pName = name;
      return &version;
    }
    return nullptr;
  }

  // Every version that survives restores what it did before; the others are gone for good.
  void ExpectRestored(const std::map<std::string, RestoredVersion>& before,
                      const std::vector<uint32_t>& surviving, const fs::path& folder = {}) {
    const fs::path& images = folder.empty() ? Folder() : folder;
    const auto after = RestoreAll(images);
    EXPECT_EQ(after.size(), surviving.size());
    for (uint32_t nVersion : surviving) {
      SCOPED_TRACE(nVersion);
      const RestoredVersion* pBefore = Find(before, nVersion);
      const RestoredVersion* pAfter = Find(after, nVersion);
      ASSERT_TRUE(pBefore && pAfter);
      EXPECT_TRUE(pAfter->missing.empty());
      EXPECT_EQ(pAfter->files, pBefore->files);
    }
    for (const std::string& name : Names(images)) {
      EXPECT_FALSE(name.ends_with(".t") || name.starts_with("QX")) << name;
    }
  }
};

TEST_F(TorvelMergeTest, MergesEachTypeOfRangeIntoItsNewestVersion) {
  struct Case {
    const char* szLabel;
    std::vector<Kind_> kinds;
    uint32_t nBegin, nEnd;
    std::string newName;  // of the merged version
    uint32_t nKind;       // its kind bits afterwards
    uint32_t nOldest;     // the oldest version of the chain, whose origin values it takes
    std::vector<uint32_t> surviving;
  };
  const Case cases[] = {
      {"full",
       {Kind_::Full, Kind_::Incremental, Kind_::Incremental, Kind_::Incremental},
       1,
       3,
       "Task_20250104_Full_v1.tvd",
       0,
       1,
       {3, 4}},
      {"incremental",
       {Kind_::Full, Kind_::Incremental, Kind_::Incremental, Kind_::Incremental},
       2,
       3,
       "Task_20250104_Inc_v2.tvd",
       1,
       2,
       {1, 3, 4}},
      {"differential",
       {Kind_::Full, Kind_::Incremental, Kind_::Differential, Kind_::Incremental},
       2,
       4,
       "Task_20250105_Diff_v1.tvd",
       2,
       3,
       {1, 4}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szLabel);
    ScratchFolder scratch;
    const fs::path folder = scratch.Native();
    TorvelChainWriter chain(folder, "Task");
    std::vector<fs::path> tvds;
    for (size_t i = 0; i < test.kinds.size(); ++i) {
      const std::string n = std::to_string(i);
      FileSet changes = i == 0 ? kFirst : FileSet{{"C:\\Users\\new" + n + ".txt", "n" + n}};
      if (i == 2) changes["C:\\Users\\a.txt"] = "alpha changed";
      tvds.push_back(chain.AddVersion(test.kinds[i], changes));
    }
    const auto before = RestoreAll(folder);

    Start(u"", folder);
    ASSERT_EQ(Merge(tvds[test.nBegin - 1], tvds[test.nEnd - 1]), kOk);
    ExpectRestored(before, test.surviving, folder);
    const fs::path merged = folder / test.newName;
    ASSERT_TRUE(fs::is_regular_file(merged));
    EXPECT_FALSE(fs::exists(tvds[test.nEnd - 1]));
    for (bool bTrailer : {false, true}) {
      const auto header = ReadTorvelHeader(merged, bTrailer);
      EXPECT_EQ(header->nFlags, 0x1200 | test.nKind);
      EXPECT_EQ(header->nVersion, test.nEnd);
      EXPECT_EQ(header->u64Origin1, 1000 + test.nOldest);
      EXPECT_EQ(header->u64Origin2, 2000 + test.nOldest);
      EXPECT_EQ(header->nCrc, ExpectedHeaderCrc(merged, bTrailer));
    }
    Ignore(m_spFenwock->Uninit());
  }
}

// A differential version after the range rests on the chain's full version, which goes with the
// range, and from then on on the merged version. It restores what it did, also where the range
// deleted or changed a file that the differential took from the full version; and a merge that
// fails afterwards takes back what the differential was given.
TEST_F(TorvelMergeTest, KeepsEveryDifferentialThatRestedOnTheMergedFullVersion) {
  struct Case {
    const char* szLabel;
    FileSet second;                    // what the second version changes
    std::vector<std::string> dropped;  // and deletes
    FileSet fourth;                    // what the differential after the range changes
  };
  const Case cases[] = {
      {"deleted in the range", {}, {"C:\\Users\\a.txt"}, {{"C:\\Users\\a.txt", "alpha"}}},
      {"changed and changed back",
       {{"C:\\Users\\a.txt", "alpha changed"}},
       {},
       {{"C:\\Users\\a.txt", "alpha"}}},
  };
  for (const bool bFailLate : {false, true}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.szLabel) + (bFailLate ? ", failing late" : ""));
      ScratchFolder scratch;
      const fs::path folder = scratch.Native();
      TorvelChainWriter chain(folder, "Task");
      const fs::path full = chain.AddVersion(Kind_::Full, kFirst);
      chain.AddVersion(Kind_::Incremental, test.second, test.dropped);
      const fs::path end = chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i3.txt", "3"}});
      chain.AddVersion(Kind_::Differential, test.fourth);
      chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i5.txt", "5"}});
      chain.AddVersion(Kind_::Differential, {{"C:\\Users\\d6.txt", "6"}});
      const auto before = RestoreAll(folder);
      const auto snapshot = ChainSnapshot(folder);

      // The newest version's rename, after everything was brought in.
      if (bFailLate)
        FailOn(Operation::Move, end.filename().string(), platform::Error::DiskFull, 1, 1);
      Start(u"", folder);
      const Result result = Merge(full, end);
      if (bFailLate) {
        EXPECT_TRUE(Failed(result));
        EXPECT_EQ(Differences(snapshot, ChainSnapshot(folder)), "");
      } else {
        ASSERT_EQ(result, kOk);
        ExpectRestored(before, {3, 4, 5, 6}, folder);
      }
      Ignore(m_spFenwock->Uninit());
      m_machine->faultHook = {};
    }
  }
}

// A folder inside a data folder that is a link to a folder elsewhere is not entered: neither a
// file brought into the newest version nor one taken from an older version may pass through it,
// also when a file of the folder above it was brought in first. Nor is a data folder that is
// itself such a link.
TEST_F(TorvelMergeTest, RefusesADataFolderThatLinksElsewhere) {
  struct Case {
    size_t nLinked;  // the newest version's folder, or the full version's
    fs::path relative;
  };
  for (const auto& [nLinked, relative] : {Case{1, "C/Users"}, Case{0, "C/Users"},
                                          Case{0, "C/Users/Docs"}, Case{1, ""}, Case{0, ""}}) {
    SCOPED_TRACE(testing::Message() << nLinked << " " << relative);
    ScratchFolder scratch, outside;
    const fs::path folder = scratch.Native();
    TorvelChainWriter chain(folder, "Task");
    const std::vector<fs::path> tvds = {
        chain.AddVersion(Kind_::Full, kFirst),
        chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i.txt", "i"}})};
    const fs::path dataFolder = fs::path(tvds[nLinked]).replace_extension();
    const fs::path linked = relative.empty() ? dataFolder : dataFolder / relative;
    fs::copy(linked, outside.Native(), fs::copy_options::recursive);
    fs::remove_all(linked);
    fs::create_directory_symlink(outside.Native(), linked);
    const auto snapshot = ChainSnapshot(folder);
    const auto elsewhere = Snapshot(outside.Native());

    Start(u"", folder);
    EXPECT_EQ(KindOf(Merge(tvds[0], tvds[1])), Kind::InvalidData);
    EXPECT_EQ(Differences(snapshot, ChainSnapshot(folder)), "");
    EXPECT_EQ(Differences(elsewhere, Snapshot(outside.Native())), "");
    Ignore(m_spFenwock->Uninit());
  }
}

// The newest version's file is patched in place; one that shares its bytes with another name is
// refused before anything changes.
TEST_F(TorvelMergeTest, RefusesANewestVersionWhoseFileHasOtherNames) {
  const fs::path full = m_chain.AddVersion(Kind_::Full, kFirst);
  const fs::path inc = m_chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i.txt", "i"}});
  ScratchFolder elsewhere;
  const fs::path copy = fs::path(elsewhere.Native()) / inc.filename();
  fs::create_hard_link(inc, copy);
  const std::string header = ReadFile(copy);
  const auto before = ChainSnapshot();
  Start();
  EXPECT_EQ(KindOf(Merge(full, inc)), Kind::NotSupported);
  EXPECT_UNTOUCHED(before);
  EXPECT_EQ(ReadFile(copy), header);
}

// A full end, and a differential end on a full version below the range, need nothing: the
// versions between simply go.
TEST_F(TorvelMergeTest, LeavesASelfContainedNewestVersionAsItIs) {
  const fs::path full = m_chain.AddVersion(Kind_::Full, kFirst);
  const fs::path inc = m_chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i.txt", "i"}});
  const fs::path diff = m_chain.AddVersion(Kind_::Differential, {{"C:\\Users\\d.txt", "d"}});
  const std::string header = ReadFile(diff);
  const auto before = RestoreAll(Folder());
  Start();
  ASSERT_EQ(Merge(inc, diff), kOk);
  ExpectRestored(before, {1, 3});
  EXPECT_EQ(ReadFile(diff), header);
  EXPECT_TRUE(fs::exists(full));
}

TEST_F(TorvelMergeTest, CopiesWithTimesAndAttributesWhereHardLinksFail) {
  const fs::path full = m_chain.AddVersion(Kind_::Full, kFirst);
  const fs::path inc = m_chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i.txt", "i"}});
  const fs::path source = fs::path(full).replace_extension() / "C/Users/a.txt";
  const auto stamp = fs::last_write_time(source) - std::chrono::hours(50);
  fs::last_write_time(source, stamp);
  fs::permissions(source, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const auto before = RestoreAll(Folder());

  FailOn(Operation::Link, "", platform::Error::NotSupported);
  Start();
  ASSERT_EQ(Merge(full, inc), kOk);
  ExpectRestored(before, {2});
  const fs::path merged = Folder() / "Task_20250103_Full_v1";
  for (const char* szFile : {"C/Users/a.txt", "C/Users/Docs/b.txt", "D/c.bin", "C/Users/i.txt"}) {
    EXPECT_EQ(fs::hard_link_count(merged / szFile), 1U) << szFile;
  }
  // Times are kept to the 100 ns of the stored format.
  const auto drift = fs::last_write_time(merged / "C/Users/a.txt") - stamp;
  EXPECT_LT(std::chrono::abs(drift), std::chrono::microseconds(1));
  EXPECT_EQ(fs::status(merged / "C/Users/a.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_FALSE(fs::exists(Folder() / "QXRecovery"));
}

// A version whose catalog is empty still takes its new name and kind, or a later version that
// rests on it would lose its base with the older versions.
TEST_F(TorvelMergeTest, RenamesAndPatchesANewestVersionWithAnEmptyCatalog) {
  const fs::path full = m_chain.AddVersion(Kind_::Full, kFirst);
  const fs::path empty = m_chain.AddRawVersion(Kind_::Incremental, "", {});
  Start();
  ASSERT_EQ(Merge(full, empty), kOk);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Task_20250103_Full_v1", "Task_20250103_Full_v1.tvd"}));
  EXPECT_EQ(KindBits(Folder() / "Task_20250103_Full_v1.tvd"), 0U);
}

TEST_F(TorvelMergeTest, NeedsThePasswordOfAnEncipheredChain) {
  m_chain.SetPassword(u"secret");
  const fs::path full = m_chain.AddVersion(Kind_::Full, kFirst);
  const fs::path inc = m_chain.AddVersion(Kind_::Incremental, {{"C:\\Users\\i.txt", "i"}});
  const auto before = ChainSnapshot();
  for (std::u16string_view password : {u"", u"Secret"}) {
    Start(password);
    EXPECT_EQ(KindOf(Merge(full, inc)), Kind::WrongPassword);
    EXPECT_UNTOUCHED(before);
    Ignore(m_spFenwock->Uninit());
  }
  Start(u"secret");
  EXPECT_EQ(Merge(full, inc), kOk);
}

}  // namespace
}  // namespace fenwock::test
