// A ceiling on single allocations while it is in scope, for reading damaged files: a request above
// it is refused with std::bad_alloc and remembered, so that a length taken from a file unchecked
// shows as a failed test rather than as gigabytes of memory. A program that uses it has its
// operator new replaced; outside a scope that passes every request to malloc.
#pragma once

#include <cstddef>

namespace fenwock::test {

class AllocationLimit {
 public:
  explicit AllocationLimit(size_t nLargest);
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
  ~AllocationLimit();

  // The largest request that was refused; 0 for none.
  size_t Refused() const;
};

}  // namespace fenwock::test
