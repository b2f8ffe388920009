// A version is its ".tvd" file and its data folder, and moves as one: the file first, then the
// folder, and back in the same order.

#include "Fenwock/TorvelFenwockLib/TorvelMoves.h"

#include "Include/DirHelper.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr size_t kExtensionLength = 4;  // ".tvd"

// A move back that fails is tried once more through the fallback: a version left under its moved
// names would be missing from the chain.
bool MoveFileBack(const WString& from, const WString& to) {
  if (NETPATHACCESS::MoveFileEx(from, to, platform::Replace::Yes)) return true;
  return !Failed(DirHelper::MoveFileWithFallback(from, to));
}

bool MoveFolderBack(const WString& from, const WString& to) {
  if (!Failed(DirHelper::MoveFileWithFallback(from, to))) return true;
  return !Failed(DirHelper::MoveFileWithFallback(from, to));
}

}  // namespace

WString DataDirOf(const WString& imgPath) {
  return imgPath.substr(0, imgPath.size() - std::min(imgPath.size(), kExtensionLength));
}

MovedImage MovedImageOf(const WString& oldFile, const WString& newFile) {
  return {oldFile, newFile, DataDirOf(oldFile), DataDirOf(newFile)};
}

MovedImage MovedAside(const WString& imgPath) {
  const WString file = DirHelper::AddLongPathPrefix(imgPath);
  return MovedImageOf(file, file + u".t");
}

// Changes nothing when it succeeds. A version that is not back under its own names fails the
// test, since the merge would otherwise leave it hidden.
Result TestMoveImage(const WString& imgPath) {
  const MovedImage image = MovedAside(imgPath);
  if (!NETPATHACCESS::MoveFileEx(image.oldFile, image.newFile, platform::Replace::Yes)) {
    return FailWithLastError(Kind::DeleteDenied);
  }
  if (!MoveFileBack(image.newFile, image.oldFile)) return FailWithLastError(Kind::DeleteDenied);
  if (Failed(DirHelper::MoveFileWithFallback(image.oldFolder, image.newFolder))) {
    return FailWithLastError(Kind::DeleteDenied);
  }
  if (!MoveFolderBack(image.newFolder, image.oldFolder)) {
    return FailWithLastError(Kind::DeleteDenied);
  }
  return kOk;
}

Result PutBackImage(const MovedImage& image) {
  Result result = kOk;
  if (!NETPATHACCESS::GetFileAttributes(image.oldFile)) {
    if (!MoveFileBack(image.newFile, image.oldFile)) {
      LogFailure(u"Failed to move file %s -> %s, error: %d\n", image.newFile, image.oldFile,
                 platform::LastError());
      result = MakeResult(Kind::RenameDenied);
    }
  } else {
    LogNote(u"File %s exist\n", image.oldFile);
  }
  if (!NETPATHACCESS::GetFileAttributes(image.oldFolder)) {
    if (!MoveFolderBack(image.newFolder, image.oldFolder)) {
      LogFailure(u"Failed to move directory %s -> %s, error: %d\n", image.newFolder,
                 image.oldFolder, platform::LastError());
      result = MakeResult(Kind::RenameDenied);
    }
  } else {
    LogNote(u"Directory %s exist\n", image.oldFolder);
  }
  return result;
}

}  // namespace fenwock
