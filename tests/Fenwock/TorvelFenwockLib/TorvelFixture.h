// A merge object of the component over a scratch folder, in which a test writes a Torvel chain.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "Interfaces/Fenwock.h"
#include "Objects/Objects.h"
#include "Platform/Posix/Machine.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"
#include "support/Torvel/TorvelChain.h"

namespace fenwock::test {

using Operation = platform::posix::Operation;

class TorvelTest : public ::testing::Test {
 protected:
  TorvelTest();
  ~TorvelTest() override;

  // Init and SetCallBack, for a chain in the scratch folder or in another; the password goes into
  // the task.
  void Start(std::u16string_view password = {}, const fs::path& folder = {});

  // A merge of an explicit pair of versions, by their ".tvd" files.
  Result Merge(const fs::path& begin, const fs::path& end);

  // Operations of that kind on a path that ends with `suffix`, after the first `nSkip` of them,
  // fail with the error, `nTimes` times (0: always).
  void FailOn(Operation operation, std::string suffix, platform::Error error, int nTimes = 0,
              int nSkip = 0);

  // Runs the action before each operation of that kind on a path that ends with the suffix, with
  // the number of such operations so far.
  void OnOperation(Operation operation, std::string suffix, std::function<void(int)> action);

  std::vector<std::string> Names(const fs::path& folder = {}) const;  // sorted

  // The chain's files and folders, of the scratch folder or another. The task files that the
  // front keeps after a failed merge are left out.
  std::map<std::string, std::string> ChainSnapshot(const fs::path& folder = {}) const;
  const fs::path& Folder() const { return m_root; }

  MachineScope m_machine;
  ScratchFolder m_folder;
  const fs::path m_root{m_folder.Native()};
  TorvelChainWriter m_chain{m_root, "Task"};
  CQxInterfaceHolder<IFenwock> m_spFenwock;
  std::vector<WString> m_steps;
  int m_nInjected = 0;

 private:
  static int32_t OnMessage(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t,
                           void* pContext);
};

// A failed merge leaves the chain as it was.
#define EXPECT_UNTOUCHED(before) EXPECT_EQ(Differences(before, ChainSnapshot()), "")

inline uint32_t KindBits(const fs::path& tvd) { return ReadTorvelHeader(tvd)->nFlags & 3; }

}  // namespace fenwock::test
