/*
 * Gives merge tests a chain of versions in a scratch folder and runs one merge object on it. Build
 * comes first: it writes the chain and keeps what each version restores and the folder's file
 * names as the state before. Merge calls Start and then merges the case's range, and Recover works
 * on whatever a merge left. Contents reads the folder afresh, so that a test can hold it against
 * Expected, which is made from the saved state alone.
 */
#include "DBMergeFixture.h"

#include "Platform/Console.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace fenwock::test {
namespace {

// Declines every question, as a host without a user does.
int32_t Quiet(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t, void*) {
  return pMessage->nCode == CallBackCode::StepText ? 0 : 1;
}

int32_t AnswerYes(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t,
                  void* pContext) {
  // The context is the fixture itself, as Start passes this to SetCallBack.
  if (pMessage->nCode == CallBackCode::DiskFull) ++static_cast<DBMergeTest*>(pContext)->Asked();
  return 0;
}

}  // namespace

DBMergeTest::~DBMergeTest() {
  Ignore(m_spFenwock->Uninit());
  // The machine is shared by the whole process, so a fault hook left by a test that stopped early
  // must not reach the next one.
  platform::posix::TheMachine() = {};
}

void DBMergeTest::Build(const ChainCase& chainCase) {
  m_case = chainCase;
  m_chain.reset();
  m_spFolder = std::make_unique<ScratchFolder>();
  m_chain.emplace(std::filesystem::path(m_spFolder->Native()), chainCase.setup);
  for (const char* p = chainCase.szShape; *p; ++p) m_chain->Add(*p == 'g' ? 'I' : *p, *p == 'g');
  m_before = m_chain->Read();
  m_namesBefore = FileNames();
  for (const auto& [stamp, version] : m_before) ASSERT_EQ(version.problem, "") << stamp;
}

WString DBMergeTest::LibraryPath(const std::filesystem::path& path) const {
  return platform::FromNativePath(path.string());
}

Result DBMergeTest::Start() {
  QX_FENWOCK_PARAM param{};
  param.nImageKind = static_cast<ImageKind>(m_case.setup.nKind);
  param.bQuiet = m_bPrompts ? 0 : 1;
  EXPECT_TRUE(param.szTaskName.Assign(u"Task"));
  EXPECT_TRUE(param.szImgPath.Assign(LibraryPath(m_chain->FilesOf(0).front())));
  EXPECT_TRUE(param.szImgPassword.Assign(m_case.setup.password));
  param.nMaxImgFileSizeMB = m_nMaxFileMiB;
  if (const Result result = m_spFenwock->Init(&param); Failed(result)) return result;
  static const _tagSenderInfo sender{};
  if (const Result result =
          m_spFenwock->SetCallBack(m_bPrompts ? &AnswerYes : &Quiet, this, &sender);
      Failed(result)) {
    return result;
  }
  return kOk;
}

Result DBMergeTest::Merge() {
  if (const Result result = Start(); Failed(result)) return result;
  // Any limit from 0 up replaces the chain's, and 0 means none; -1 keeps the chain's, such as
  // 24576.
  const int64_t s64Limit = m_s64MergeLimit >= 0 ? m_s64MergeLimit : m_case.setup.s64Limit;
  if (s64Limit > 0) {
    platform::SetEnvironment(u"FENWOCK_STORAGE_LIMIT",
                             platform::FromUtf8(std::to_string(s64Limit)));
  } else {
    // The variable outlives a test, so a limit from an earlier merge has to be overwritten here.
    platform::SetEnvironment(u"FENWOCK_STORAGE_LIMIT", u"");
  }
  const WString begin = LibraryPath(m_chain->FilesOf(m_case.nBegin).front());
  const WString end = LibraryPath(m_chain->FilesOf(m_case.nEnd).back());
  return m_spFenwock->MergeImgList(begin.c_str(), end.c_str(), MergeMode::Pair);
}

Result DBMergeTest::Recover() {
  const WString folder = m_spFolder->Path() + u"\\";
  // Success is also the answer when there was nothing to recover.
  if (m_spFenwock->IsNeedRecovery(folder.c_str()) == 0) return kOk;
  return m_spFenwock->Recovery(folder.c_str());
}

void DBMergeTest::ExpectRecoveryRefusedKeepingEveryFile() {
  const std::filesystem::path folder(m_spFolder->Native());
  const std::map<std::string, std::string> found = FolderSnapshot(folder);
  EXPECT_EQ(KindOf(Recover()), Kind::InvalidData);
  EXPECT_EQ(FolderSnapshot(folder), found);
  // Recover gives kOk once no recovery is needed, so this also shows that the refusal left the
  // need standing.
  EXPECT_EQ(KindOf(Recover()), Kind::InvalidData);
}

std::map<int64_t, std::string> DBMergeTest::Expected() const {
  std::map<int64_t, std::string> expected;
  for (size_t i = 0; m_case.szShape[i]; ++i) {
    // The end version stays, as it takes in the merged ones: with "FIIIFI", 1 and 3, versions 1
    // and 2 go.
    if (i >= m_case.nBegin && i < m_case.nEnd) continue;
    expected[m_chain->StampOf(i)] = m_before.at(m_chain->StampOf(i)).content;
  }
  return expected;
}

std::map<int64_t, std::string> DBMergeTest::Contents() const {
  std::map<int64_t, std::string> contents;
  for (const auto& [stamp, version] : m_chain->Read()) {
    contents[stamp] = version.problem.empty() ? version.content : "!" + version.problem;
  }
  return contents;
}

std::vector<std::string> DBMergeTest::FileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_spFolder->Native())) {
    names.push_back(entry.path().lexically_relative(m_spFolder->Native()).string());
  }
  // Directory iteration has no set order, and the lists are compared whole.
  std::ranges::sort(names);
  return names;
}

}  // namespace fenwock::test
