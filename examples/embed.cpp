// Merges the versions from BEGIN to END of a chain of file images through the installed library.
// Usage: embed PREFIX/bin/Fenwock.dll BEGIN END   (files of the chain; ASCII paths, for brevity)
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "Interfaces/Fenwock.h"
#include "Objects/Objects.h"

using namespace fenwock;

// The library's paths are UTF-16 with backslashes; on POSIX the root is drive Z:.
WString LibraryPath(const char* szPath) {
  WString path = u"Z:";
  for (const char c : std::filesystem::absolute(szPath).string()) path += c == '/' ? u'\\' : c;
  return path;
}

// Counts the step texts, and declines every question.
int32_t OnMessage(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t, void* p) {
  if (pMessage->nCode != CallBackCode::StepText) return 1;
  ++*static_cast<int*>(p);
  return 0;
}

Result Merge(IFenwock& fenwock, const char* szBegin, const char* szEnd, int& nSteps) {
  static QX_FENWOCK_PARAM param{};  // 7000 bytes; the backup name and any file of the chain
  param.nImageKind = ImageKind::File;
  if (!param.szTaskName.Assign(u"Docs") || !param.szImgPath.Assign(LibraryPath(szEnd))) {
    return MakeResult(Kind::InvalidArgument);
  }
  static const _tagSenderInfo sender{};
  QX_TRY(fenwock.Init(&param));
  QX_TRY(fenwock.SetCallBack(OnMessage, &nSteps, &sender));
  return fenwock.MergeImgList(LibraryPath(szBegin).c_str(), LibraryPath(szEnd).c_str(),
                              MergeMode::Pair);
}

int main(int argc, char** argv) {
  void* pLibrary = argc == 4 ? dlopen(argv[1], RTLD_NOW) : nullptr;
  auto create =
      reinterpret_cast<QXCreateObjectFunc>(pLibrary ? dlsym(pLibrary, "QXCreateObject") : nullptr);
  IQxCreator* pCreator = nullptr;
  if (!create || Failed(create(kInterfaceVersion, IFenwock::kClassId, &pCreator))) return 2;
  const CQxInterfaceHolder<IFenwock> spFenwock = CreateThrough<IFenwock>(pCreator);
  if (!spFenwock) return 2;

  int nSteps = 0;
  const Result result = Merge(*spFenwock, argv[2], argv[3], nSteps);
  _tagProgressInfo progress;
  Ignore(spFenwock->GetProgress(&progress));
  std::printf("result 0x%08x, kind 0x%03x, after %d steps at %u%%\n", CodeOf(result),
              static_cast<unsigned>(KindOf(result)), nSteps, progress.nPercent);
  Ignore(spFenwock->Uninit());
  return Failed(result) ? 1 : 0;
}
