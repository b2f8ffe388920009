#include "Platform/System.h"

#include <mutex>

#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

using namespace windows;

namespace {

WString FolderFrom(UINT (*pCall)(wchar_t*, UINT)) {
  const auto folder = ReadText([pCall](wchar_t* szBuffer, DWORD nCapacity) {
    return static_cast<DWORD>(pCall(szBuffer, nCapacity));
  });
  return folder ? FromWide(*folder) : WString();
}

UINT WindowsDirectory(wchar_t* szBuffer, UINT nCapacity) {
  return GetWindowsDirectoryW(szBuffer, nCapacity);
}

UINT SystemDirectory(wchar_t* szBuffer, UINT nCapacity) {
  return GetSystemDirectoryW(szBuffer, nCapacity);
}

}  // namespace

std::optional<WString> GetEnvironment(const WString& name) {
  const std::wstring wideName = Wide(name);
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD nLength =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (nLength == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (nLength < value.size()) return FromWide(value.data(), nLength);
    value.resize(nLength);
  }
}

void SetEnvironment(const WString& name, const WString& value) {
  SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
}

WString TempFolder() {
  const auto folder = ReadText(
      [](wchar_t* szBuffer, DWORD nCapacity) { return GetTempPathW(nCapacity, szBuffer); });
  return folder ? FromWide(*folder) : WString();
}

WString WindowsFolder() { return FolderFrom(WindowsDirectory); }
WString SystemFolder() { return FolderFrom(SystemDirectory); }

bool SetWorkingFolder(WStringView folder) {
  return SetCurrentDirectoryW(Wide(folder).c_str()) != 0;
}

WString ReadProfileString(const WString& section, const WString& key, const WString& fallback,
                          size_t nCapacity, const WString& file) {
  std::wstring value(std::max<size_t>(nCapacity, 1), L'\0');
  const DWORD nLength =
      GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(),
                               value.data(), static_cast<DWORD>(value.size()), Wide(file).c_str());
  return FromWide(value.data(), nLength);
}

int32_t ReadProfileInt(const WString& section, const WString& key, int32_t nFallback,
                       const WString& file) {
  return static_cast<int32_t>(GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(),
                                                    nFallback, Wide(file).c_str()));
}

uint32_t TickCount() { return GetTickCount(); }
void SleepMs(uint32_t nMilliseconds) { Sleep(nMilliseconds); }

LocalTime Now() {
  SYSTEMTIME time{};
  GetLocalTime(&time);
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

uint32_t ProcessId() { return GetCurrentProcessId(); }
uint32_t ThreadId() { return GetCurrentThreadId(); }

void WriteDebugOutput(const WString& text) { OutputDebugStringW(Wide(text).c_str()); }

void SuppressErrorDialogs() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::optional<uint64_t> AvailablePhysicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullAvailPhys;
}

PageBuffer PageBuffer::Allocate(size_t nSize) {
  PageBuffer buffer;
  void* pData = VirtualAlloc(nullptr, nSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pData) buffer.m_spData = {static_cast<uint8_t*>(pData), FreePages{nSize}};
  return buffer;
}

void PageBuffer::FreePages::operator()(uint8_t* pData) const { VirtualFree(pData, 0, MEM_RELEASE); }

// The system's named mutex, created on first use; if it cannot be, the lock still orders this
// object's own threads. A mutex whose holder died is taken over as it is.
struct NamedMutex::State {
  std::wstring name;
  std::mutex threads;
  HANDLE hMutex = nullptr;
};

NamedMutex::NamedMutex(WStringView name) : m_spState(new State{Wide(name)}) {}

NamedMutex::~NamedMutex() {
  if (m_spState->hMutex) CloseHandle(m_spState->hMutex);
}

void NamedMutex::lock() {
  State& state = *m_spState;
  state.threads.lock();
  if (!state.hMutex) state.hMutex = CreateMutexW(nullptr, FALSE, state.name.c_str());
  if (state.hMutex) WaitForSingleObject(state.hMutex, INFINITE);
}

void NamedMutex::unlock() {
  if (m_spState->hMutex) ReleaseMutex(m_spState->hMutex);
  m_spState->threads.unlock();
}

}  // namespace fenwock::platform
