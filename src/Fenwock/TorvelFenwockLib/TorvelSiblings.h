// How the Torvel merge holds the storage and catalog siblings.
#pragma once

#include <memory>

#include "Interfaces/Torvel.h"
#include "Platform/Process.h"

namespace fenwock {

struct ReleaseSibling {
  template <class I>
  void operator()(I* pInterface) const {
    pInterface->Release();
  }
};

// Each owns one reference.
class CStorageHolder : public std::unique_ptr<IBackupStorage, ReleaseSibling> {
 public:
  using unique_ptr::unique_ptr;

  void Release() { reset(); }

  // Takes over a reference, or adds one when asked.
  void Reset(IBackupStorage* pStorage, bool bAddRef = false);

  // A second reference to the same storage, for a callee that takes one over.
  IBackupStorage* CopyFrom() const;
};

class CHobrinHolder : public std::unique_ptr<IYmHobrin, ReleaseSibling> {
 public:
  using unique_ptr::unique_ptr;

  void Release() { reset(); }
  void Reset(IYmHobrin* pHobrin, bool bAddRef = false);
};

using CBackupStreamHolder = std::unique_ptr<IBackupStream, ReleaseSibling>;

// The library, loaded by its bare name for good; null when a name is empty or it is missing.
platform::Library LoadSiblingLibrary(const char* szLibrary);

// What the library's export returns: an interface with one reference, or null when the library or
// the export is missing.
template <class I>
I* LoadSiblingInterface(const char* szLibrary, const char* szExport) {
  if (!szExport || !*szExport) return nullptr;
  const auto pfnGet = LoadSiblingLibrary(szLibrary).Find<I* (*)()>(szExport);
  return pfnGet ? pfnGet() : nullptr;
}

inline IBackupStorage* LoadBackupStorage() {
  return LoadSiblingInterface<IBackupStorage>(IBackupStorage::kLibrary, IBackupStorage::kExport);
}

inline IYmHobrin* LoadYmHobrin() {
  return LoadSiblingInterface<IYmHobrin>(IYmHobrin::kLibrary, IYmHobrin::kExport);
}

}  // namespace fenwock
