// The object model that all libraries of the suite share. The order of the virtual functions in
// this folder is the binary interface: never reorder them, and keep the unused ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Interfaces/Result.h"

namespace fenwock {

inline constexpr uint32_t kInterfaceVersion = 0x10000;

// References that this library has handed out and not got back. Each library has its own.
inline std::atomic<int32_t> g_nModuleObjects{0};

class IQXCommon {
 public:
  virtual uint32_t Release() = 0;
  virtual uint32_t AddRef() = 0;

  // No object of the suite has a second interface.
  virtual Result QueryInterface(uint32_t /*nInterfaceId*/, void** ppInterface) {
    return MakeResult(ppInterface ? Kind::NotSupported : Kind::NoOutPointer);
  }

  virtual ~IQXCommon() = default;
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
    if (--m_nReferences == 0) delete this;
    return 0;
  }

  uint32_t AddRef() override {
    ++g_nModuleObjects;
    ++m_nReferences;
    return 0;
  }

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

// The export "QXCreateObject" of every library. The creator comes with one reference.
using QXCreateObjectFunc = Result (*)(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator);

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

// Takes over the creator's reference. Empty unless it makes objects of interface I and that class.
template <class I>
CQxInterfaceHolder<I> CreateThrough(IQxCreator* pCreator, uint32_t nClassId = I::kClassId) {
  const CQxInterfaceHolder<IQxCreator> spCreator(pCreator);
  auto* pTyped = dynamic_cast<CQxBaseCreator<I>*>(pCreator);
  if (!pTyped || pTyped->GetClassId() != nClassId) return nullptr;
  return CQxInterfaceHolder<I>(pTyped->CreateInstance());
}

}  // namespace fenwock
