// What a merge leaves of the later images that need not move: their chunks stay byte for byte where
// they were, only heads and tails are written, and a tail stays in its file whenever it fits there.
#include <cstring>
#include <fstream>
#include <set>

#include "DBMergeFixture.h"
#include "Platform/Console.h"

namespace fenwock::test {
namespace {

constexpr size_t kHead = 128;
constexpr size_t kRecord = 256;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
T At(const std::string& bytes, size_t nAt) {
  T value{};
  if (nAt + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + nAt, sizeof value);
  return value;
}

// Where each file of a version starts, and what it holds between its head and the tail: data,
// dictionary and node chunks. The last record of a version's tail is that of its last file.
std::vector<std::string> ChunksOf(const RestoredVersion& version) {
  std::vector<std::string> files;
  for (size_t i = 0; i < version.files.size(); ++i) {
    const std::string bytes = ReadBytes(version.files[i]);
    const std::string start = bytes.substr(56, 8);
    if (i + 1 < version.files.size()) {
      files.push_back(start + bytes.substr(kHead));
      continue;
    }
    const auto s64Used = At<int64_t>(bytes, bytes.size() - kHead - kRecord);
    files.push_back(start + bytes.substr(kHead, static_cast<size_t>(s64Used) - kHead));
  }
  return files;
}

uint32_t FileNoOf(const std::filesystem::path& path) { return At<uint32_t>(ReadBytes(path), 84); }

class DBLaterImagesTest : public DBMergeTest {
 protected:
  // The versions after the merged range, from the first full one on, by stamp.
  std::map<int64_t, RestoredVersion> DifferentList() const {
    std::map<uint32_t, std::pair<int64_t, RestoredVersion>> byNumber;
    for (auto& [stamp, version] : m_chain->Read()) byNumber[version.nVersion] = {stamp, version};
    std::map<int64_t, RestoredVersion> later;
    const int64_t endStamp = m_chain->StampOf(m_case.nEnd);
    bool bAfterEnd = false;
    for (auto& [nVersion, version] : byNumber) {
      if (bAfterEnd && (!later.empty() || version.second.nType == 0)) later.insert(version);
      bAfterEnd = bAfterEnd || version.first == endStamp;
    }
    return later;
  }

  std::map<int64_t, std::vector<std::string>> DifferentListChunks() const {
    std::map<int64_t, std::vector<std::string>> chunks;
    for (const auto& [stamp, version] : DifferentList()) chunks[stamp] = ChunksOf(version);
    return chunks;
  }

  std::set<uint32_t> DifferentListFileNos() const {
    std::set<uint32_t> numbers;
    for (const auto& [stamp, version] : DifferentList()) {
      for (const std::filesystem::path& path : version.files) numbers.insert(FileNoOf(path));
    }
    return numbers;
  }

  // What the folder should hold after the merge, with m_before as it was just before it.
  std::map<int64_t, std::string> ExpectedNow() const {
    std::map<int64_t, std::string> expected;
    for (const auto& [stamp, version] : m_before) expected[stamp] = version.content;
    for (size_t i = m_case.nBegin; i < m_case.nEnd; ++i) expected.erase(m_chain->StampOf(i));
    return expected;
  }

  // Merges, and gives the numbers of the images whose dictionary or node chunks were journalled.
  Result MergeWatchingJournals(std::set<uint32_t>& journalled) {
    platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                  const std::string& native) {
      const std::filesystem::path path(native);
      if (operation == platform::posix::Operation::Create &&
          (path.extension() == ".IEX" || path.extension() == ".DIR")) {
        journalled.insert(static_cast<uint32_t>(std::stoul(path.stem().string())));
      }
      return platform::Error::Success;
    };
    const Result result = Merge();
    platform::posix::TheMachine().faultHook = nullptr;
    return result;
  }
};

ExchSetup ChainOf(int64_t s64Limit, uint32_t nSeed, size_t nItems = 30) {
  ExchSetup setup;
  setup.nMethod = 1;
  setup.s64Limit = s64Limit;
  setup.nSeed = nSeed;
  setup.nItems = nItems;
  return setup;
}

// The merged range shrinks, so the different list stays where it is: its data, dictionary and node
// bytes, and where its files start, are as before. Also when its full version is itself the output
// of an earlier merge, whose last file has a fill before its tail as every file has.
TEST_F(DBLaterImagesTest, ADifferentListThatStaysKeepsItsChunks) {
  struct Case {
    ChainCase chain;
    size_t nEarlierBegin = 0;  // a merge before the one watched, when the two differ
    size_t nEarlierEnd = 0;
  };
  const Case cases[] = {
      {{"FIIIFID", 0, 1, ChainOf(24576, 1, 80)}}, {{"FIIIFID", 1, 2, ChainOf(24576, 2, 80)}},
      {{"FDIFIDI", 0, 2, ChainOf(0, 3)}},         {{"FIFIII", 0, 1, ChainOf(24576, 4)}, 2, 3},
      {{"FIFIII", 0, 1, ChainOf(0, 5)}, 2, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.chain.setup.nSeed) + " " + test.chain.szShape);
    Build(test.chain);
    if (test.nEarlierEnd > 0) {
      m_case.nBegin = test.nEarlierBegin;
      m_case.nEnd = test.nEarlierEnd;
      ASSERT_EQ(Merge(), kOk);
      ASSERT_EQ(m_spFenwock->Uninit(), kOk);
      m_before = m_chain->Read();
      m_case = test.chain;
    }
    const std::map<int64_t, std::vector<std::string>> before = DifferentListChunks();
    ASSERT_FALSE(before.empty());
    const std::set<uint32_t> numbers = DifferentListFileNos();
    std::set<uint32_t> journalled;
    ASSERT_EQ(MergeWatchingJournals(journalled), kOk);
    EXPECT_EQ(Contents(), ExpectedNow());
    EXPECT_TRUE(DifferentListChunks() == before);
    for (const uint32_t nFileNo : journalled) EXPECT_FALSE(numbers.contains(nFileNo)) << nFileNo;
  }
}

// A full version whose last file is at the size limit, from a writer that leaves no room beyond
// its tail, and whose rebuilt tail lists as many files as before: the tail still fits in that file.
TEST_F(DBLaterImagesTest, ATailThatFitsExactlyStaysInItsFile) {
  struct Case {
    size_t nItems;
    uint32_t nSeed;
  };
  for (const Case test : {Case{24, 25}, Case{24, 53}, Case{27, 75}}) {
    SCOPED_TRACE(test.nSeed);
    ExchSetup setup = ChainOf(24576, test.nSeed, test.nItems);
    setup.bTightTails = true;
    Build({"FIFI", 0, 1, setup});
    const std::map<int64_t, std::vector<std::string>> before = DifferentListChunks();
    ASSERT_EQ(Merge(), kOk);
    EXPECT_EQ(Contents(), Expected());
    EXPECT_TRUE(DifferentListChunks() == before);
  }
}

// A task limit below the size of a file that a backup wrote without one: the file keeps its tail,
// under the storage's own limit, rather than handing it to a new file that every later number
// would have to make room for.
TEST_F(DBLaterImagesTest, AFileLargerThanTheTaskLimitKeepsItsTail) {
  ExchSetup setup = ChainOf(0, 6, 50);
  setup.nItemSize = 60000;
  m_nMaxFileMiB = 1;
  Build({"FIFI", 0, 1, setup});
  const std::map<int64_t, std::vector<std::string>> before = DifferentListChunks();
  ASSERT_GT(ReadBytes(DifferentList().begin()->second.files.back()).size(), size_t{1} << 20);
  ASSERT_EQ(Merge(), kOk);
  EXPECT_EQ(Contents(), Expected());
  EXPECT_TRUE(DifferentListChunks() == before);
}

// A storage whose files cannot hold a tail has no room for the merge, which leaves the chain as it
// was.
TEST_F(DBLaterImagesTest, AStorageLimitTooSmallForATailIsNoRoom) {
  m_s64MergeLimit = 8192;
  Build({"FIIFI", 0, 1, ChainOf(0, 7)});
  EXPECT_EQ(KindOf(Merge()), Kind::NoRoom);
  ASSERT_EQ(Recover(), kOk);
  std::map<int64_t, std::string> untouched;
  for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
  EXPECT_EQ(Contents(), untouched);
  EXPECT_EQ(FileNames(), m_namesBefore);
}

}  // namespace
}  // namespace fenwock::test
