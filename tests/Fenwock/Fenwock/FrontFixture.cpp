/*
 * Drives a merge object as a host would: Start gives it a task and a callback, and the callback
 * finds its way back to the test through the context pointer to record the step texts. Start may
 * run again within one test; the steps recorded before it stay until the test clears them.
 */
#include "FrontFixture.h"

#include <fstream>

namespace fenwock::test {

FrontTest::FrontTest() : m_spFenwock(new CFenwock) {}

FrontTest::~FrontTest() { Ignore(m_spFenwock->Uninit()); }

// A failed ASSERT here returns from Start only, so the calling test runs on.
void FrontTest::Start(ImageKind kind, uint32_t nFlags, WStringView password) {
  QX_FENWOCK_PARAM param{};
  param.nImageKind = kind;
  param.nFlags = nFlags;
  ASSERT_TRUE(param.szTaskName.Assign(u"Task"));
  ASSERT_TRUE(param.szImgPath.Assign(Dir() + u"any.tvd"));
  ASSERT_TRUE(param.szImgPassword.Assign(password));
  ASSERT_EQ(m_spFenwock->Init(&param), kOk);
  // Static, so the pointer handed over stays valid after Start returns.
  static const _tagSenderInfo sender{};
  ASSERT_EQ(m_spFenwock->SetCallBack(&FrontTest::OnMessage, this, &sender), kOk);
}

void FrontTest::WriteFile(const char* szName, std::string_view bytes) const {
  std::ofstream(std::filesystem::path(m_folder.Native()) / szName, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int32_t FrontTest::OnMessage(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t,
                             void* pContext) {
  auto* pTest = static_cast<FrontTest*>(pContext);
  if (pMessage->nCode == CallBackCode::StepText) {
    pTest->m_steps.push_back(pMessage->payload.stepText.szText.Str());
    if (pTest->m_onStep) pTest->m_onStep();
  }
  return 0;
}

}  // namespace fenwock::test
