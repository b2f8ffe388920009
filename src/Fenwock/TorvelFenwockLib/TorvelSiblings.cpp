#include "Fenwock/TorvelFenwockLib/TorvelSiblings.h"

#include "Platform/Text.h"

namespace fenwock {

void CStorageHolder::Reset(IBackupStorage* pStorage, bool bAddRef) {
  if (pStorage && bAddRef) pStorage->AddRef();
  reset(pStorage);
}

IBackupStorage* CStorageHolder::CopyFrom() const {
  if (IBackupStorage* pStorage = get()) {
    pStorage->AddRef();
    return pStorage;
  }
  return nullptr;
}

void CHobrinHolder::Reset(IYmHobrin* pHobrin, bool bAddRef) {
  if (pHobrin && bAddRef) pHobrin->AddRef();
  reset(pHobrin);
}

platform::Library LoadSiblingLibrary(const char* szLibrary) {
  if (!szLibrary || !*szLibrary) return {};
  return platform::Library::Load(platform::FromUtf8(szLibrary));
}

}  // namespace fenwock
