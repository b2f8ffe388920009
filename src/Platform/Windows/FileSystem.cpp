#include "Platform/FileSystem.h"

#include <array>

#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

using namespace windows;

namespace {

// The shell operation without any dialog: FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI |
// FOF_NOCONFIRMMKDIR.
constexpr FILEOP_FLAGS kNoUserInterface = 0x614;

// The shell takes lists of paths, each ended by a zero and the list by one more.
std::wstring PathList(WStringView path) { return Wide(path) + L'\0'; }

FindData ToFindData(const WIN32_FIND_DATAW& found) {
  return {FromWide(found.cFileName), found.dwFileAttributes};
}

// An open volume or disk, only to be asked questions.
class Device {
 public:
  explicit Device(const wchar_t* szPath)
      : m_hDevice(CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr)) {}
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() {
    if (*this) CloseHandle(m_hDevice);
  }

  explicit operator bool() const { return m_hDevice != INVALID_HANDLE_VALUE; }

  template <class Answer>
  bool Ask(DWORD nControlCode, const void* pQuestion, DWORD nQuestionSize, Answer& answer) const {
    DWORD nReturned = 0;
    return DeviceIoControl(m_hDevice, nControlCode, const_cast<void*>(pQuestion), nQuestionSize,
                           &answer, sizeof(Answer), &nReturned, nullptr) != 0;
  }

 private:
  const HANDLE m_hDevice;
};

std::optional<DWORD> DiskNumberOf(char16_t letter) {
  const std::wstring volume = L"\\\\.\\" + std::wstring(1, static_cast<wchar_t>(letter)) + L":";
  const Device device(volume.c_str());
  // Room for the disk extents of a volume that spans many disks.
  alignas(VOLUME_DISK_EXTENTS) std::array<uint8_t, 1568> extents{};
  if (!device || !device.Ask(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extents)) {
    return std::nullopt;
  }
  const auto& header = *reinterpret_cast<const VOLUME_DISK_EXTENTS*>(extents.data());
  if (header.NumberOfDiskExtents == 0) return std::nullopt;
  return header.Extents[0].DiskNumber;
}

// What the system keeps of a file or folder, opened only to be asked; with bOfLink, of a link
// itself rather than of what it leads to.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(WStringView path, bool bOfLink) {
  const DWORD nFlags = FILE_FLAG_BACKUP_SEMANTICS | (bOfLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE hFile = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, nFlags, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool bAnswered = GetFileInformationByHandle(hFile, &information) != 0;
  const DWORD nError = GetLastError();
  CloseHandle(hFile);
  if (!bAnswered) {
    ::SetLastError(nError);
    return std::nullopt;
  }
  return information;
}

}  // namespace

std::optional<Attributes> GetAttributes(WStringView path) {
  const DWORD nAttributes = GetFileAttributesW(Wide(path).c_str());
  if (nAttributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return nAttributes;
}

std::optional<uint32_t> LinkCount(WStringView path) {
  const auto information = InformationOf(path, true);
  if (!information) return std::nullopt;
  return static_cast<uint32_t>(information->nNumberOfLinks);
}

std::optional<FileIdentity> IdentityOf(WStringView path) {
  const auto information = InformationOf(path, false);
  if (!information) return std::nullopt;
  return FileIdentity{information->dwVolumeSerialNumber,
                      uint64_t{information->nFileIndexHigh} << 32 | information->nFileIndexLow};
}

bool SetAttributes(WStringView path, Attributes attributes) {
  return SetFileAttributesW(Wide(path).c_str(), attributes) != 0;
}

bool Exists(WStringView path) { return GetAttributes(path).has_value(); }

bool RemoveFile(WStringView path) { return DeleteFileW(Wide(path).c_str()) != 0; }

bool MakeFolder(WStringView path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

bool RemoveFolder(WStringView path) { return RemoveDirectoryW(Wide(path).c_str()) != 0; }

// Without MOVEFILE_COPY_ALLOWED: a move to another volume fails instead of copying. Recovery
// reads the state of a merge from names, so a move is on the disk before the call returns.
bool Move(WStringView from, WStringView to, Replace replace) {
  const DWORD nFlags =
      MOVEFILE_WRITE_THROUGH | (replace == Replace::Yes ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), nFlags) != 0;
}

bool MakeHardLink(WStringView link, WStringView existing) {
  return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

int RunShellOperation(const ShellOperation& operation) {
  const bool bRename = operation.function == ShellOperation::Function::Rename;
  const std::wstring from = PathList(operation.from);
  const std::wstring to = PathList(operation.to);
  SHFILEOPSTRUCTW request{};
  request.wFunc = bRename ? FO_RENAME : FO_DELETE;
  request.pFrom = from.c_str();
  request.pTo = bRename ? to.c_str() : nullptr;
  request.fFlags = kNoUserInterface;
  return SHFileOperationW(&request);
}

struct Search::State {
  HANDLE hSearch;
};

void Search::CloseState::operator()(State* pState) const {
  FindClose(pState->hSearch);
  delete pState;
}

struct FolderHold::State {};

void FolderHold::CloseState::operator()(State* pState) const { delete pState; }

// A folder can be opened, but not locked; the lock file in it, which nobody can take away while
// it is open, does the work here.
bool FolderHold::TryTake(WStringView) {
  Release();
  return FailWith(Error::NotSupported);
}

Search Search::First(WStringView pattern, FindData& found) {
  WIN32_FIND_DATAW data{};
  const HANDLE hSearch = FindFirstFileW(Wide(pattern).c_str(), &data);
  Search search;
  if (hSearch == INVALID_HANDLE_VALUE) return search;
  search.m_spState.reset(new State{hSearch});
  found = ToFindData(data);
  return search;
}

bool Search::Next(FindData& found) {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  WIN32_FIND_DATAW data{};
  if (!FindNextFileW(m_spState->hSearch, &data)) return false;
  found = ToFindData(data);
  return true;
}

std::optional<DiskSpace> GetDiskSpace(WStringView folder) {
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, &total, &free)) return std::nullopt;
  return DiskSpace{available.QuadPart, free.QuadPart};
}

DriveType TypeOfDrive(WStringView root) {
  return static_cast<DriveType>(GetDriveTypeW(Wide(root).c_str()));
}

std::vector<char16_t> DriveLetters() {
  std::vector<char16_t> letters;
  const DWORD nDrives = GetLogicalDrives();
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    if (nDrives & (1U << (letter - u'A'))) letters.push_back(letter);
  }
  return letters;
}

bool IsUsbDrive(char16_t letter) {
  const std::optional<DWORD> disk = DiskNumberOf(letter);
  if (!disk) return false;
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(*disk);
  const Device device(path.c_str());
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  alignas(STORAGE_DEVICE_DESCRIPTOR) std::array<uint8_t, 4096> answer{};
  reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(answer.data())->Size = answer.size();
  if (!device || !device.Ask(IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), answer))
    return false;
  return reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer.data())->BusType == BusTypeUsb;
}

}  // namespace fenwock::platform
