#include "Utility/SiblingLoader.h"

#include <map>
#include <mutex>

#include "Objects/Objects.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

QXCreateObjectFunc CachedEntryPoint(const std::string& name) {
  static std::mutex mutex;
  static auto& entryPoints = *new std::map<std::string, QXCreateObjectFunc>;  // also used at exit

  const std::scoped_lock lock(mutex);
  const auto [it, bFirstRequest] = entryPoints.try_emplace(name);
  if (bFirstRequest) it->second = LoadQxCreateObject(name);
  return it->second;
}

QXCreateObjectFunc LoadKalmuthFromSubfolder() {
  const WString executable = platform::ExecutablePath();
  const WString folder = WString(FolderOf(executable)) + u"\\x64\\";
  const WString library = folder + platform::FromUtf8(IKalmuth::kLibrary);
  const bool bFits = library.size() + WStringView(u".dll").size() < kMaxPath;
  if (executable.empty() || !bFits || !platform::SetWorkingFolder(folder)) return nullptr;
  return LoadQxCreateObject(platform::ToUtf8(library));
}

}  // namespace

QXCreateObjectFunc LoadQxCreateObject(const std::string& name) {
  platform::Library library = platform::Library::Load(platform::FromUtf8(name + ".dll"));
  const auto pfnCreate = library.Find<QXCreateObjectFunc>("QXCreateObject");
  if (!pfnCreate) library.Unload();
  return pfnCreate;
}

Result GetSiblingCreator(const char* szLibrary, uint32_t nClassId, IQxCreator*& pCreator) {
  const QXCreateObjectFunc pfnCreate = CachedEntryPoint(szLibrary);
  if (!pfnCreate) return MakeResult(Kind::Unavailable);
  return pfnCreate(kInterfaceVersion, nClassId, &pCreator);
}

CQxInterfaceHolder<IKalmuth> LoadKalmuth() {
  if (auto spKalmuth = LoadSibling<IKalmuth>()) return spKalmuth;

  static const QXCreateObjectFunc pfnCreate = LoadKalmuthFromSubfolder();
  IQxCreator* pCreator = nullptr;
  if (!pfnCreate || Failed(pfnCreate(kInterfaceVersion, IKalmuth::kClassId, &pCreator))) {
    return nullptr;
  }
  return CreateThrough<IKalmuth>(pCreator);
}

}  // namespace fenwock
