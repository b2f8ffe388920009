// A merge object of the front, a recording host, and a scratch folder with a chain of headers.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Objects/Objects.h"
#include "support/Heads/HeadChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {

inline constexpr const char16_t* kBeginStep = u"Start to merge backup image.";
inline constexpr const char16_t* kEndStep = u"Merge backup image complete.";
inline constexpr const char16_t* kFailStep = u"Failed to merge backup image.";
inline constexpr const char16_t* kNothingStep = u"No backup versions to be merged.";
inline constexpr const char16_t* kRecoveryEndStep = u"Recovery Merged backup image successfully.";
inline constexpr const char16_t* kRecoveryFailStep = u"Failed to recovery Merged backup image.";

class FrontTest : public ::testing::Test {
 protected:
  FrontTest();
  ~FrontTest() override;

  // Init and SetCallBack, with an image path of the chain's folder.
  void Start(ImageKind kind, uint32_t nFlags = 0, WStringView password = {});

  // Case-folded, as the library compares paths.
  WString Dir() const { return (m_folder.Path() + u"\\"); }
  bool Exists(const char* szName) const {
    return std::filesystem::exists(std::filesystem::path(m_folder.Native()) / szName);
  }
  void WriteFile(const char* szName, std::string_view bytes) const;

  static Kind KindOfResult(Result result) { return KindOf(result); }

  ScratchFolder m_folder;
  HeadChain m_chain{std::filesystem::path(m_folder.Native())};
  CQxInterfaceHolder<IFenwock> m_spFenwock;
  std::vector<WString> m_steps;    // the step texts that the host got
  std::function<void()> m_onStep;  // called with each step text, after it is recorded

 private:
  static int32_t OnMessage(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t,
                           void* pContext);
};

}  // namespace fenwock::test
