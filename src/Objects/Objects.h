// The templates that a library builds the suite's objects from, and the holder through which a
// caller owns them. Unlike the interfaces, these need a standard library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "Interfaces/Component.h"

namespace fenwock {

// References that this library has handed out and not got back. Each library has its own.
inline std::atomic<int32_t> g_nModuleObjects{0};

// Creators are static objects; their references only keep the library loaded.
template <class I, class C>
class CQxCreator final : public CQxBaseCreator<I> {
 public:
  explicit CQxCreator(uint32_t nClassId) : m_nClassId(nClassId) {}

  uint32_t Release() override {
    --g_nModuleObjects;
    return 0;
  }

  uint32_t AddRef() override {
    ++g_nModuleObjects;
    return 0;
  }

  // Nothing but the process's exit ends a static object.
  void* DeletingDestructor(uint32_t /*nFlags*/) override { return this; }

  uint32_t GetClassId() override { return m_nClassId; }

  I* CreateInstance() override {
    try {
      I* pObject = new C;
      ++g_nModuleObjects;
      return pObject;
    } catch (...) {
      return nullptr;
    }
  }

 private:
  const uint32_t m_nClassId;
};

template <class I>
class CInterfaceImpl : public I {
 public:
  uint32_t Release() override {
    --g_nModuleObjects;
    if (--m_nReferences == 0) DeletingDestructor(kFreeMemory);
    return 0;
  }

  uint32_t AddRef() override {
    ++g_nModuleObjects;
    ++m_nReferences;
    return 0;
  }

  void* DeletingDestructor(uint32_t nFlags) override {
    if (nFlags & kFreeMemory) {
      delete this;
    } else {
      this->~CInterfaceImpl();
    }
    return this;
  }

  // The interface forbids deleting; the object's own library may.
  static void operator delete(void* pObject) { ::operator delete(pObject); }

 protected:
  // Virtual, so that DeletingDestructor ends the whole object of the derived class. Its slots
  // follow those of the interface, where no caller of another library looks.
  virtual ~CInterfaceImpl() = default;

 private:
  std::atomic<uint32_t> m_nReferences{1};
};

struct ReleaseInterface {
  template <class I>
  void operator()(I* pInterface) const {
    pInterface->Release();
  }
};

// Owns one reference to an interface.
template <class I>
using CQxInterfaceHolder = std::unique_ptr<I, ReleaseInterface>;

// The body of that export for a library that serves `kClassId` with objects of class C.
template <class I, class C, uint32_t kClassId = I::kClassId>
Result ServeCreator(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  if (!ppCreator) return MakeResult(Kind::InvalidArgument);
  if (nVersion > kInterfaceVersion) return MakeResult(Kind::Unavailable);
  if (nClassId != kClassId) return MakeResult(Kind::NotSupported);

  static CQxCreator<I, C> creator(kClassId);
  creator.AddRef();
  *ppCreator = &creator;
  return kOk;
}

// Takes over the creator's reference. Empty unless the creator serves that class, whose id names
// the interface of its objects. Nothing else is checked: the type information of one compiler
// means nothing to another, and the creator may come from either.
template <class I>
CQxInterfaceHolder<I> CreateThrough(IQxCreator* pCreator, uint32_t nClassId = I::kClassId) {
  const CQxInterfaceHolder<IQxCreator> spCreator(pCreator);
  if (!pCreator || pCreator->GetClassId() != nClassId) return nullptr;
  return CQxInterfaceHolder<I>(static_cast<CQxBaseCreator<I>*>(pCreator)->CreateInstance());
}

}  // namespace fenwock
