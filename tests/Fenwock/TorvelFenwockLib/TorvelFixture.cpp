/*
 * Drives a merge object over a scratch folder and lets a test fail or watch its file operations.
 * Start sets up the object and registers OnMessage, which gathers step texts in m_steps; Merge
 * then runs on it. FailOn and OnOperation both assign the machine's one fault hook, so the later
 * call replaces the earlier.
 */
#include "TorvelFixture.h"

#include <algorithm>

#include "Fenwock/Fenwock/CFenwock.h"

namespace fenwock::test {

TorvelTest::TorvelTest() : m_spFenwock(new CFenwock) {}

TorvelTest::~TorvelTest() {
  // Cleared before Uninit so that no injected fault hits the teardown, and no hook that captured
  // this fixture outlives it.
  platform::posix::TheMachine().faultHook = {};
  Ignore(m_spFenwock->Uninit());
}

void TorvelTest::Start(std::u16string_view password, const fs::path& folder) {
  QX_FENWOCK_PARAM param{};
  param.nImageKind = ImageKind::File;
  // A failing ASSERT returns from Start only; the calling test carries on.
  ASSERT_TRUE(param.szTaskName.Assign(u"Task"));
  ASSERT_TRUE(
      param.szImgPath.Assign(LibraryPath((folder.empty() ? Folder() : folder) / "any.tvd")));
  ASSERT_TRUE(param.szImgPassword.Assign(password));
  ASSERT_EQ(m_spFenwock->Init(&param), kOk);
  static const _tagSenderInfo sender{};
  ASSERT_EQ(m_spFenwock->SetCallBack(&TorvelTest::OnMessage, this, &sender), kOk);
}

Result TorvelTest::Merge(const fs::path& begin, const fs::path& end) {
  return m_spFenwock->MergeImgList(LibraryPath(begin).c_str(), LibraryPath(end).c_str(),
                                   MergeMode::Pair);
}

void TorvelTest::FailOn(Operation operation, std::string suffix, platform::Error error, int nTimes,
                        int nSkip) {
  platform::posix::TheMachine().faultHook = [=, this, nSeen = 0](Operation asked,
                                                                 const std::string& path) mutable {
    if (asked != operation || !path.ends_with(suffix)) return platform::Error::Success;
    // With nSkip 1 and nTimes 1, the first match gives -1 and passes, the second gives 0 and
    // fails, the third gives 1 and passes. An empty suffix matches every path.
    const int nIndex = nSeen++ - nSkip;
    if (nIndex < 0 || (nTimes != 0 && nIndex >= nTimes)) return platform::Error::Success;
    ++m_nInjected;
    return error;
  };
}

void TorvelTest::OnOperation(Operation operation, std::string suffix,
                             std::function<void(int)> action) {
  platform::posix::TheMachine().faultHook = [=, nSeen = 0](Operation asked,
                                                           const std::string& path) mutable {
    if (asked == operation && path.ends_with(suffix) && action) action(++nSeen);
    return platform::Error::Success;
  };
}

std::vector<std::string> TorvelTest::Names(const fs::path& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? Folder() : folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> TorvelTest::ChainSnapshot(const fs::path& folder) const {
  std::map<std::string, std::string> tree = Snapshot(folder.empty() ? Folder() : folder);
  for (const char* szTaskFile : {"QX.INIT", "QX.INIT.SL", "QX.IMG", "QX.IMG.SL"})
    tree.erase(szTaskFile);
  return tree;
}

int32_t TorvelTest::OnMessage(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t,
                              void* pContext) {
  // The context is the fixture pointer that Start registered.
  auto* pTest = static_cast<TorvelTest*>(pContext);
  if (pMessage->nCode == CallBackCode::StepText) {
    pTest->m_steps.push_back(pMessage->payload.stepText.szText.Str());
  }
  return 0;
}

}  // namespace fenwock::test
