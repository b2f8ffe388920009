// A storage that names the files of a chain by their index, as the tests' readers ask for them.
#pragma once

#include <filesystem>
#include <vector>

#include "Interfaces/StorageCallBack.h"
#include "Platform/Console.h"

namespace fenwock::test {

// pUser is the chain's files, oldest first.
inline int32_t PathsOfChain(void* pUser, CallBackCode nCode, _tagCallBackData* pData) {
  const auto& files = *static_cast<std::vector<std::filesystem::path>*>(pUser);
  if (nCode != CallBackCode::FilePath || pData->filePath.nNumber >= files.size()) return 1;
  return pData->filePath.szPath.Assign(
             platform::FromNativePath(files[pData->filePath.nNumber].string()))
             ? 0
             : 1;
}

}  // namespace fenwock::test
