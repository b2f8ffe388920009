#include "support/Machine/AllocationLimit.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace fenwock::test {
namespace {

std::atomic<size_t> g_nLimit{0};  // 0: none
std::atomic<size_t> g_nRefused{0};

void* Allocate(size_t nSize) {
  const size_t nLimit = g_nLimit.load();
  if (nLimit != 0 && nSize > nLimit) {
    g_nRefused = std::max(g_nRefused.load(), nSize);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(nSize ? nSize : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

AllocationLimit::AllocationLimit(size_t nLargest) {
  g_nRefused = 0;
  g_nLimit = nLargest;
}

AllocationLimit::~AllocationLimit() { g_nLimit = 0; }

size_t AllocationLimit::Refused() const { return g_nRefused.load(); }

}  // namespace fenwock::test

void* operator new(size_t nSize) { return fenwock::test::Allocate(nSize); }
void* operator new[](size_t nSize) { return fenwock::test::Allocate(nSize); }
void* operator new(size_t nSize, const std::nothrow_t&) noexcept {
  try {
    return fenwock::test::Allocate(nSize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t nSize, const std::nothrow_t& tag) noexcept {
  return operator new(nSize, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
