// The object model that all libraries of the suite share. The order of the virtual functions in
// this folder is the binary interface: never reorder them, and keep the unused ones.
//
// Every header of this folder needs nothing but the fixed-width types, so that any compiler for
// Windows x64 lays its interfaces out alike. The templates that libraries build their objects
// from, and a caller's holder, are in "Objects/Objects.h".
#pragma once

#include <stdint.h>

#include "Interfaces/Result.h"

namespace fenwock {

inline constexpr uint32_t kInterfaceVersion = 0x10000;

// The flag of DeletingDestructor that frees the object's memory after its destruction.
inline constexpr uint32_t kFreeMemory = 1;

class IQXCommon {
 public:
  virtual uint32_t Release() = 0;
  virtual uint32_t AddRef() = 0;

  // No object of the suite has a second interface.
  virtual Result QueryInterface(uint32_t /*nInterfaceId*/, void** ppInterface) {
    return MakeResult(ppInterface ? Kind::NotSupported : Kind::NoOutPointer);
  }

  // Only the object's own Release calls this. It takes the one slot, and the flags, that the
  // Windows compilers give a virtual destructor, where GCC would take two slots; a virtual
  // destructor would thus move every later operation.
  virtual void* DeletingDestructor(uint32_t nFlags) = 0;

  // Objects end through Release alone: their own library frees them.
  static void operator delete(void*) = delete;

 protected:
  ~IQXCommon() = default;
};

class IQxCreator : public IQXCommon {
 public:
  // A module number shifted left by 12, plus a variant.
  virtual uint32_t GetClassId() = 0;
};

template <class I>
class CQxBaseCreator : public IQxCreator {
 public:
  // A new object with one reference, or null.
  virtual I* CreateInstance() = 0;
};

// The export "QXCreateObject" of every library. The creator comes with one reference.
using QXCreateObjectFunc = Result (*)(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator);

}  // namespace fenwock
