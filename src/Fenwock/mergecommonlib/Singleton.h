// The state of a merge lives in process-wide singletons, reached through small free functions.
#pragma once

#include <atomic>
#include <stdexcept>

namespace fenwock {

template <class T>
class CQXSingletonT {
 public:
  // Built on the first request. Throws once it has been destroyed at the end of the process.
  static T& GetInstance() {
    if (T* pInstance = s_pInstance) return *pInstance;
    if (s_bDestroyed) throw std::runtime_error("Singleton has been deleted.");
    static CQXSingletonT holder;
    if (!s_pInstance) throw std::runtime_error("Singleton create Error.");
    return holder.m_instance;
  }

 private:
  CQXSingletonT() { s_pInstance = &m_instance; }
  ~CQXSingletonT() {
    s_pInstance = nullptr;
    s_bDestroyed = true;
  }

  T m_instance;

  static inline std::atomic<T*> s_pInstance{nullptr};
  static inline std::atomic<bool> s_bDestroyed{false};
};

template <class T>
T& Instance() {
  return CQXSingletonT<T>::GetInstance();
}

// Runs an action on a singleton for a facade that never throws: any exception gives the zero value.
template <class T, class Action>
auto OrZero(const Action& action) noexcept {
  using Value = decltype(action(Instance<T>()));
  try {
    return action(Instance<T>());
  } catch (...) {
    return Value();
  }
}

}  // namespace fenwock
