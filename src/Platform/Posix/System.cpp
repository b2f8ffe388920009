#include "Platform/System.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "Platform/Console.h"
#include "Platform/Posix/Backend.h"
#include "Platform/Text.h"

namespace fenwock::platform {

using namespace posix;

namespace {

std::string NativeTempFolder() {
  const char* szFolder = std::getenv("TMPDIR");
  return szFolder && *szFolder ? szFolder : "/tmp";
}

}  // namespace

std::optional<WString> GetEnvironment(const WString& name) {
  const char* szValue = std::getenv(ToUtf8(name).c_str());
  return szValue ? std::optional(FromUtf8(szValue)) : std::nullopt;
}

void SetEnvironment(const WString& name, const WString& value) {
  if (value.empty()) {
    unsetenv(ToUtf8(name).c_str());
  } else {
    setenv(ToUtf8(name).c_str(), ToUtf8(value).c_str(), 1);
  }
}

WString TempFolder() {
  const WString folder = FromNativePath(NativeTempFolder());
  return folder.ends_with(u'\\') ? folder : folder + u'\\';
}

WString WindowsFolder() { return TheMachine().windowsFolder; }

// The stand-ins for the system's programs lie beside the component.
WString SystemFolder() { return FromNative(ProgramFolders().back()); }

bool SetWorkingFolder(WStringView folder) {
  const std::optional<std::string> native = ToNative(folder);
  return native && (chdir(native->c_str()) == 0 || FailAt(*native));
}

uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(uint32_t nMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

LocalTime Now() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }
uint32_t ThreadId() { return static_cast<uint32_t>(gettid()); }

// There is neither a debugger channel nor an error dialog here.
void WriteDebugOutput(const WString& /*text*/) {}
void SuppressErrorDialogs() {}

// Unlike the free pages that sysconf counts, this figure includes the cache that would give way.
std::optional<uint64_t> AvailablePhysicalMemory() {
  if (TheMachine().availableMemory) return TheMachine().availableMemory;
  constexpr std::string_view kField = "MemAvailable:";
  std::ifstream memoryInfo("/proc/meminfo");
  for (std::string line; std::getline(memoryInfo, line);) {
    if (line.starts_with(kField)) return std::strtoull(&line[kField.size()], nullptr, 10) * 1024;
  }
  SetLastError(Error::NotSupported);
  return std::nullopt;
}

PageBuffer PageBuffer::Allocate(size_t nSize) {
  PageBuffer buffer;
  void* pData = mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pData == MAP_FAILED) {
    FailWithErrno();
  } else {
    buffer.m_spData = {static_cast<uint8_t*>(pData), FreePages{nSize}};
  }
  return buffer;
}

void PageBuffer::FreePages::operator()(uint8_t* pData) const { munmap(pData, nSize); }

// A lock on a file, which the system gives back when its holder dies. The file is opened on first
// use; if it cannot be, the mutex still orders this object's own threads.
struct NamedMutex::State {
  std::string name;
  std::mutex threads;
  int fd = -1;
};

NamedMutex::NamedMutex(WStringView name) : m_spState(new State{ToUtf8(name)}) {}

NamedMutex::~NamedMutex() {
  if (m_spState->fd >= 0) close(m_spState->fd);
}

void NamedMutex::lock() {
  State& state = *m_spState;
  state.threads.lock();
  if (state.fd < 0) {
    const std::string path = NativeTempFolder() + "/." + state.name + std::to_string(getuid());
    state.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (state.fd >= 0) flock(state.fd, LOCK_EX);
}

void NamedMutex::unlock() {
  if (m_spState->fd >= 0) flock(m_spState->fd, LOCK_UN);
  m_spState->threads.unlock();
}

}  // namespace fenwock::platform
