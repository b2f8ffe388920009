// No exception leaves the component: what escapes the context's own handling becomes a failure.
#pragma once

#include "Utility/Log.h"

namespace fenwock {

template <class Action>
auto Guarded(const Action& action) noexcept -> decltype(action()) {
  try {
    return action();
  } catch (...) {
    return Fail(Kind::General);
  }
}

}  // namespace fenwock
