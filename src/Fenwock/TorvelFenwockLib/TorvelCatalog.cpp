// A version's header and catalog, through the storage and catalog siblings.

#include <algorithm>

#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"
#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Utility/Log.h"
#include "crypto/ImagePassword.h"

namespace fenwock {
namespace {

bool IsEnd(Result result) { return KindOf(result) == Kind::EndOfCatalog; }

}  // namespace

Result CTorvelFenwock::CountImageItems(const _tagImgListItem& record,
                                       _tagTorvelItemCounts& counts) {
  if (!m_spStorage) return FailWithLastError(Kind::General);
  counts = {};
  _tagTorvelImageHeader header{};
  Result result = OpenCatalog(record.szPath.View(), &header);
  if (!Failed(result)) result = CountCatalogItems(counts);
  CloseImage();
  return result;
}

// Opens the catalog of the version at the path; with a header to fill, the header is read and
// checked, and the password with it, before the catalog sibling is asked.
Result CTorvelFenwock::OpenCatalog(WStringView imgPath, _tagTorvelImageHeader* pHeader) {
  const size_t nSeparator = imgPath.rfind(u'\\');
  if (nSeparator == WStringView::npos || nSeparator + 1 == imgPath.size()) {
    return FailWithLastError(Kind::InvalidArgument);
  }
  const WString folder(imgPath.substr(0, nSeparator));
  const WString name(imgPath.substr(nSeparator + 1));
  QX_TRY(LoggedWithLastError(m_spStorage->OpenFolder(u"", folder.c_str())));

  if (pHeader) {
    IBackupStream* pStream = nullptr;
    QX_TRY(LoggedWithLastError(m_spStorage->OpenFile(name.c_str(), &pStream)));
    const CBackupStreamHolder spStream(pStream);
    uint32_t nRead = 0;
    QX_TRY(LoggedWithLastError(spStream->ReadAt(0, pHeader, sizeof(*pHeader), &nRead)));
    QX_TRY(CheckImageHeader(*pHeader, nRead));
  }

  m_spHobrin.Reset(LoadYmHobrin());
  if (!m_spHobrin) return FailWithLastError(Kind::CreationFailed);
  const WString password = m_TaskInfo.param.szImgPassword.Str();
  return LoggedWithLastError(m_spHobrin->OpenImage(m_spStorage.CopyFrom(), name.c_str(),
                                                   password.c_str(), IYmHobrin::kOpenMode));
}

Result CTorvelFenwock::CheckImageHeader(const _tagTorvelImageHeader& header, size_t nRead) const {
  if (nRead != sizeof(header)) return FailWithLastError(Kind::InvalidData);
  if (!header.HasMagic()) return FailWithLastError(Kind::NotSupported);
  if (!IsTorvelHeaderSealed(header)) return FailWithLastError(Kind::InvalidData);
  if (!header.IsEncrypted()) return kOk;

  const WStringView password = m_TaskInfo.param.szImgPassword.View();
  if (password.empty() ||
      !std::ranges::equal(PasswordVerifier(password), header.passwordVerifier)) {
    return FailWithLastError(Kind::WrongPassword);
  }
  return kOk;
}

// The summary stream is exact only where no copy is weighed by its bytes, and only a walk finds
// those.
Result CTorvelFenwock::CountCatalogItems(_tagTorvelItemCounts& counts) {
  const bool bWalkNeeded = !m_bHardLink && !m_bNewestSelfContained;
  if (!bWalkNeeded && !Failed(ReadDataStoreSummary(counts))) return kOk;

  LogNote(u"DATASTORESUMMARY is not used.");
  counts = {};
  return WalkCatalog([&](const WString&, WStringView, const _tagTorvelItemInfo& info) {
    if (info.IsFolder()) {
      ++counts.u64Folders;
    } else {
      ++counts.u64Files;
      counts.u64Bytes += info.u64Size;
    }
    return kOk;
  });
}

Result CTorvelFenwock::ReadDataStoreSummary(_tagTorvelItemCounts& counts) {
  if (!m_spHobrin) return FailWithLastError(Kind::General);
  uint64_t hStream = IYmHobrin::kNoHandle;
  QX_TRY(LoggedWithLastError(m_spHobrin->OpenStream(0, IYmHobrin::kInfoStream, u"", &hStream, 0)));
  uint32_t nRead = 0;
  const Result result = m_spHobrin->ReadStream(hStream, &counts, 0, sizeof(counts), &nRead);
  Ignore(m_spHobrin->CloseStream(hStream, 0));
  return LoggedWithLastError(result);
}

Result CTorvelFenwock::GetItemInfo(uint64_t u64ItemId, _tagTorvelItemInfo& info) {
  if (!m_spHobrin) return FailWithLastError(Kind::General);
  uint64_t hItem = IYmHobrin::kNoHandle;
  QX_TRY(LoggedWithLastError(m_spHobrin->OpenItem(u64ItemId, &hItem)));
  uint64_t hStream = IYmHobrin::kNoHandle;
  Result result = m_spHobrin->OpenStream(hItem, IYmHobrin::kInfoStream, nullptr, &hStream, 0);
  if (!Failed(result)) {
    uint32_t nRead = 0;
    result = m_spHobrin->ReadStream(hStream, &info, 0, sizeof(info), &nRead);
  }
  Ignore(m_spHobrin->CloseStream(Failed(result) ? IYmHobrin::kNoHandle : hStream, 0));
  Ignore(m_spHobrin->CloseItem(hItem, 0));
  return LoggedWithLastError(result);
}

// Breadth-first, from the root.
Result CTorvelFenwock::WalkCatalog(const ItemVisitor& visit) {
  FolderQueue folders;
  QX_TRY(WalkCatalogLevel(nullptr, 0, folders, visit));
  while (!folders.empty()) {
    if (IsStop()) return FailWithLastError(Kind::Stopped);
    const auto [path, u64Id] = std::move(folders.front());
    folders.pop_front();
    QX_TRY(WalkCatalogLevel(&path, u64Id, folders, visit));
  }
  return kOk;
}

Result CTorvelFenwock::WalkCatalogLevel(const WString* pParentPath, uint64_t u64ParentId,
                                        FolderQueue& folders, const ItemVisitor& visit) {
  _tagTorvelFindData found{};
  uint64_t hFind = IYmHobrin::kNoHandle;
  Result result = pParentPath ? m_spHobrin->FindFirstChild(u64ParentId, &found, &hFind)
                              : m_spHobrin->FindFirst(0, 0, &found, &hFind);
  if (IsEnd(result)) return kOk;
  QX_TRY(LoggedWithLastError(result));

  const auto walk = [&]() -> Result {
    do {
      if (IsStop()) return FailWithLastError(Kind::Stopped);
      const WString name = found.szName.Str();
      const WString path = pParentPath ? *pParentPath + u'\\' + name : name;
      _tagTorvelItemInfo info{};
      QX_TRY(GetItemInfo(found.u64ItemId, info));
      if (info.IsFolder()) folders.emplace_back(path, found.u64ItemId);
      QX_TRY(visit(path, name, info));
      result = m_spHobrin->FindNext(hFind, &found);
    } while (!Failed(result));
    return IsEnd(result) ? kOk : LoggedWithLastError(result);
  };
  result = walk();
  Ignore(m_spHobrin->FindClose(hFind));
  return result;
}

void CTorvelFenwock::CloseImage() {
  if (!m_spHobrin) return;
  Ignore(m_spHobrin->CloseImage(0));
  m_spHobrin.Release();
}

}  // namespace fenwock
