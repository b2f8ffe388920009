// Shared ownership for the objects of the two image libraries. The count may change on any thread;
// a holder belongs to one thread at a time.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <utility>

namespace fenwock {

// A new object has no owner; it dies with the last holder that took it.
class CRefCount {
 public:
  CRefCount() = default;
  CRefCount(const CRefCount&) = delete;
  CRefCount& operator=(const CRefCount&) = delete;
  virtual ~CRefCount() = default;

  void AddRef() { ++m_nReferences; }

  // Not inlined: compilers cannot follow the count, and warn of uses after the delete.
  [[gnu::noinline]] void Release() {
    if (--m_nReferences <= 0) delete this;
  }

 private:
  std::atomic<int32_t> m_nReferences{0};
};

template <class T>
class CRefHolder {
 public:
  CRefHolder() = default;
  explicit CRefHolder(T* pObject) : m_pObject(pObject) {
    if (m_pObject) m_pObject->AddRef();
  }
  CRefHolder(const CRefHolder& other) : CRefHolder(other.m_pObject) {}
  CRefHolder(CRefHolder&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr)) {}
  template <std::derived_from<T> Derived>
  CRefHolder(const CRefHolder<Derived>& other) : CRefHolder(other.Get()) {}
  ~CRefHolder() { Release(); }

  CRefHolder& operator=(CRefHolder other) noexcept {
    std::swap(m_pObject, other.m_pObject);
    return *this;
  }

  void Reset(T* pObject) { *this = CRefHolder(pObject); }
  void Release() {
    if (T* pObject = std::exchange(m_pObject, nullptr)) pObject->Release();
  }

  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }
  bool operator==(const CRefHolder&) const = default;

 private:
  T* m_pObject = nullptr;
};

template <class T, class... Arguments>
CRefHolder<T> MakeRef(Arguments&&... arguments) {
  return CRefHolder<T>(new T(std::forward<Arguments>(arguments)...));
}

}  // namespace fenwock
