#include "Fenwock/mergecommonlib/BasicInfo.h"

#include <algorithm>

#include "Include/NetPathAccess.h"
#include "Platform/Text.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

template <class Record>
bool Append(std::vector<Record> CFenwockBasicInfo::Run::*list, const Record& record) {
  return OrZero<CFenwockBasicInfo>([&](CFenwockBasicInfo& info) {
    (info.run.*list).push_back(record);
    return true;
  });
}

// Both names lead to one file.
bool IsSameFile(WStringView path, WStringView other) {
  const std::optional<platform::FileIdentity> identity = NETPATHACCESS::GetIdentity(path);
  return identity && identity == NETPATHACCESS::GetIdentity(other);
}

}  // namespace

bool SetImageDirFromFile(WStringView path) {
  const WStringView folder = FolderOf(path);
  if (folder.empty() || path.size() >= kMaxImgPath) return false;
  BasicInfo().imageDir = path.substr(0, folder.size() + 1);
  return true;
}

bool SetImageDir(WStringView path) {
  if (path.empty() || path.size() >= kMaxImgPath) return false;
  BasicInfo().imageDir = WString(path.substr(0, path.find_last_of(u"\\/"))) + u'\\';
  return true;
}

std::optional<WString> InImageDir(WStringView path) {
  // Either separator may stand in either path.
  const auto folderOf = [](WStringView file) {
    WString folder(FolderOf(file));
    std::ranges::replace(folder, u'/', u'\\');
    return folder;
  };
  const WString& imageDir = GetImageDir();
  const WStringView name = FileNameOf(path);
  if (imageDir.empty() || name.empty()) return std::nullopt;
  WString own = WString(imageDir).append(name);
  if (own.size() >= kMaxImgPath) return std::nullopt;
  const WString folder = folderOf(path);
  const WString ownFolder = folderOf(imageDir);
  if (folder == ownFolder) return own;
  if (folder.empty()) return std::nullopt;
  // Any other name, also one that differs in case alone where names keep their case, is the
  // image folder's only if it leads to the image folder itself. A folder that holds links to the
  // image folder's files, or hard links of them, is another folder, though its names lead to
  // those files. A storage that numbers no folder (an index of 0) cannot tell two apart.
  const std::optional<platform::FileIdentity> identity =
      NETPATHACCESS::GetIdentity(WithTrailingBackslash(folder));
  if (!identity || identity->u64Index == 0 ||
      identity != NETPATHACCESS::GetIdentity(WithTrailingBackslash(ownFolder))) {
    return std::nullopt;
  }
  return own;
}

bool IsSameImgFile(WStringView path, WStringView other) {
  const WStringView name = FileNameOf(path);
  const WStringView otherName = FileNameOf(other);
  if (!platform::EqualsNoCase(name, otherName)) return false;
  return name == otherName || IsSameFile(path, other);
}

bool AddNewImgName(const _tagImgNameInfo& name) {
  return Append(&CFenwockBasicInfo::Run::newImgNames, name);
}

bool AddRewrittenImgName(const _tagImgNameInfo& name) {
  return Append(&CFenwockBasicInfo::Run::rewrittenImgNames, name);
}

bool AddRenameRecord(const _tagRenameInfo& record) {
  return Append(&CFenwockBasicInfo::Run::renameRecords, record);
}

uint32_t GetMaxNewImgNo(uint32_t& nMaxFileNo) {
  uint32_t nMaxImgNo = 0;
  nMaxFileNo = 0;
  for (const _tagImgNameInfo& name : GetNewImgNameList()) {
    nMaxImgNo = std::max(nMaxImgNo, name.nImgNo);
    nMaxFileNo = std::max(nMaxFileNo, name.nFileNo);
  }
  return nMaxImgNo;
}

}  // namespace fenwock
