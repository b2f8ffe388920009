// Environment, configuration files, time, memory and the lock that processes share.
#pragma once

#include <memory>
#include <optional>

#include "Interfaces/Types.h"
#include "Platform/Error.h"

namespace fenwock::platform {

std::optional<WString> GetEnvironment(const WString& name);

// An empty value removes the variable.
void SetEnvironment(const WString& name, const WString& value);

// Empty when there is none. Only the temporary folder ends with a backslash.
WString TempFolder();
WString WindowsFolder();
WString SystemFolder();

[[nodiscard]] bool SetWorkingFolder(WStringView folder);

// A value of an ini file, cut to fit a buffer of nCapacity characters with its terminator. A
// missing file, section or key gives the default.
WString ReadProfileString(const WString& section, const WString& key, const WString& fallback,
                          size_t nCapacity, const WString& file);
int32_t ReadProfileInt(const WString& section, const WString& key, int32_t nFallback,
                       const WString& file);

// Milliseconds since some moment; wraps around.
uint32_t TickCount();
void SleepMs(uint32_t nMilliseconds);

struct LocalTime {
  int nYear, nMonth, nDay, nHour, nMinute, nSecond;
};
LocalTime Now();

uint32_t ProcessId();
uint32_t ThreadId();

void WriteDebugOutput(const WString& text);

// Makes a missing disc or a crash fail plainly instead of opening a dialog.
void SuppressErrorDialogs();

std::optional<uint64_t> AvailablePhysicalMemory();

// Zeroed, page-aligned memory straight from the system; fit for unbuffered files. A page costs
// nothing until it is touched.
class PageBuffer {
 public:
  // An empty buffer on failure.
  static PageBuffer Allocate(size_t nSize);

  explicit operator bool() const { return m_spData != nullptr; }
  Bytes Span() const { return {m_spData.get(), m_spData ? m_spData.get_deleter().nSize : 0}; }

 private:
  struct FreePages {
    void operator()(uint8_t* pData) const;
    size_t nSize;
  };

  std::unique_ptr<uint8_t, FreePages> m_spData;
};

// A mutex that all threads and processes that use its name share; for std::scoped_lock.
class NamedMutex {
 public:
  explicit NamedMutex(WStringView name);
  ~NamedMutex();

  void lock();
  void unlock();

 private:
  struct State;
  std::unique_ptr<State> m_spState;
};

}  // namespace fenwock::platform
