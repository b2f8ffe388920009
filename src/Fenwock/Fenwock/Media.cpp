#include "Fenwock/Fenwock/CFenwock.h"
#include "Interfaces/Quintar.h"
#include "Objects/Objects.h"
#include "Platform/FileSystem.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {

bool IsMergeableMedia(const WString& imageDir) {
  if (imageDir.starts_with(u'\\')) {
    // Without the tape component, nothing is a tape.
    const CQxInterfaceHolder<IQuintar> spQuintar = LoadSibling<IQuintar>();
    return !spQuintar || spQuintar->IsTapePath(imageDir.c_str()) == 0;
  }
  const size_t nSeparator = imageDir.find(u'\\');
  const WString root =
      imageDir.substr(0, nSeparator == WString::npos ? nSeparator : nSeparator + 1);
  return platform::TypeOfDrive(root) != platform::DriveType::CdRom;
}

}  // namespace fenwock
