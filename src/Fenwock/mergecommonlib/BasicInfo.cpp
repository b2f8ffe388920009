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

}  // namespace

bool SetImageDirFromFile(WStringView path) {
  const WStringView folder = FolderOf(path);
  if (folder.empty() || path.size() >= kMaxImgPath) return false;
  BasicInfo().imageDir = path.substr(0, folder.size() + 1);
  return true;
}

bool SetImageDir(WStringView path) {
  if (path.empty() || path.size() >= kMaxImgPath) return false;
  BasicInfo().imageDir = WString(path.substr(0, path.rfind(u'\\'))) + u'\\';
  return true;
}

bool IsInImageDir(WStringView path) {
  // Either separator may stand in either path.
  const auto folderOf = [](WStringView file) {
    WString folder(FolderOf(file));
    std::ranges::replace(folder, u'/', u'\\');
    return folder;
  };
  const WStringView imageDir = GetImageDir();
  return !imageDir.empty() && !FileNameOf(path).empty() &&
         platform::EqualsNoCase(folderOf(path), folderOf(imageDir));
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
