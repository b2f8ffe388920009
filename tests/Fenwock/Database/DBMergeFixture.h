// A merge object of the component, a quiet host, and a scratch folder with an exchange chain.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <optional>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Objects/Objects.h"
#include "Platform/Posix/Machine.h"
#include "support/Exchange/ExchChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {

struct ChainCase {
  const char* szShape;  // one letter for each version: F, I or D; g for an I that grows its table
  size_t nBegin;        // versions to merge, counted from 0
  size_t nEnd;
  ExchSetup setup;
};

class DBMergeTest : public ::testing::Test {
 public:
  int& Asked() { return m_nDiskFullAsked; }  // how often the host was asked about a full disk

 protected:
  ~DBMergeTest() override;

  // A new folder with the case's chain.
  void Build(const ChainCase& chainCase);

  // Init and SetCallBack for the case's chain.
  Result Start();
  // Start and a merge of the case's versions.
  Result Merge();
  Result Recover();
  // A recovery refuses the folder as it is, twice, and no file of it changed.
  void ExpectRecoveryRefusedKeepingEveryFile();

  // What the folder should hold after the merge of the case's versions.
  std::map<int64_t, std::string> Expected() const;
  std::map<int64_t, std::string> Contents() const;  // problems show as "!..."
  std::vector<std::string> FileNames() const;       // every file and folder, sorted

  // Merges the case's versions of the chain as a forgery left it, and tells what went wrong: a
  // refusal that changed a name or what a version restores, or left work files, or a merge after
  // which a version that the forgery had left whole (by m_before) no longer restores as the merge
  // should leave it. Empty when neither.
  std::string MergeOfAForgery();

  std::unique_ptr<ScratchFolder> m_spFolder;
  ChainCase m_case{};
  int64_t m_s64MergeLimit = -1;  // the storage's limit at the merge, when it is not the chain's
  uint32_t m_nMaxFileMiB = 0;    // the task's largest file
  bool m_bPrompts = false;       // a host that answers yes to every question, not a quiet one
  std::optional<ExchChain> m_chain;
  std::map<int64_t, RestoredVersion> m_before;
  std::vector<std::string> m_namesBefore;
  CQxInterfaceHolder<IFenwock> m_spFenwock{new CFenwock};

 private:
  int m_nDiskFullAsked = 0;
  WString LibraryPath(const std::filesystem::path& path) const;
};

}  // namespace fenwock::test
