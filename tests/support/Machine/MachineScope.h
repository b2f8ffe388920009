// The tables of the test machine, given back as they were when the test ends.
#pragma once

#include "Platform/Posix/Machine.h"

namespace fenwock::test {

class MachineScope {
 public:
  MachineScope() = default;
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;
  ~MachineScope() { platform::posix::TheMachine() = m_saved; }

  platform::posix::Machine& operator*() const { return platform::posix::TheMachine(); }
  platform::posix::Machine* operator->() const { return &platform::posix::TheMachine(); }

 private:
  const platform::posix::Machine m_saved = platform::posix::TheMachine();
};

}  // namespace fenwock::test
