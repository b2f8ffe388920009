// The suite's other libraries are looked for once per process: one that was missing stays missing,
// even once its file has come.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Interfaces/Wextal.h"
#include "Platform/Console.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {
namespace {

namespace fs = std::filesystem;

// A copy of the logger under a name of its own beside this program, gone when the test ends. On
// Windows a library stays while the process holds it loaded, so a copy that an earlier process
// left under the same name goes first.
class SiblingCopy {
 public:
  explicit SiblingCopy(const std::string& name) : m_path(Folder() / (name + ".dll")) { Remove(); }
  ~SiblingCopy() { Remove(); }
  SiblingCopy(const SiblingCopy&) = delete;
  SiblingCopy& operator=(const SiblingCopy&) = delete;

  void Make() const { fs::copy_file(Folder() / "Wextal.dll", m_path); }
  void Remove() const {
    std::error_code error;
    fs::remove(m_path, error);
  }

 private:
  static fs::path Folder() {
    return fs::path(platform::ToNativePath(platform::ExecutablePath())).parent_path();
  }

  fs::path m_path;
};

Result AskFor(const std::string& name) {
  IQxCreator* pCreator = nullptr;
  const Result result = GetSiblingCreator(name.c_str(), ILog::kClassId, pCreator);
  const CQxInterfaceHolder<IQxCreator> spCreator(pCreator);
  return result;
}

std::string UniqueName(const char* szWhat) {
  return std::string("Sibling") + szWhat + std::to_string(platform::ProcessId());
}

TEST(SiblingLoader, AMissingLibraryIsNotLookedForAgain) {
  const std::string name = UniqueName("Missing");
  const SiblingCopy copy(name);
  EXPECT_EQ(KindOf(AskFor(name)), Kind::Unavailable);
  copy.Make();
  EXPECT_EQ(KindOf(AskFor(name)), Kind::Unavailable);
  EXPECT_NE(LoadQxCreateObject(name), nullptr);  // it is there for an uncached look
}

}  // namespace
}  // namespace fenwock
