// The caller's side of the storage callback.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/StorageCallBack.h"

namespace fenwock {

// Stands for "no limit" wherever a file size is calculated with.
inline constexpr int64_t kUnlimitedFileSize = int64_t{1} << 56;

// Every request fails with Kind::General when there is no callback, and otherwise with the
// storage's own answer.
struct CStorageClient {
  StorageCallBack pfnCallBack = nullptr;
  void* pUser = nullptr;

  explicit operator bool() const { return pfnCallBack && pUser; }

  Result Request(CallBackCode code, _tagCallBackData& data) const;

  // The path of the file that had this index in the chain before the merge.
  Result RequestPath(uint32_t nNumber, WStringView knownPath, WString& path) const;

  // The answer's size is always positive.
  Result RequestNextFile(uint32_t nFileCount, int32_t nLastFileNo,
                         _tagCallBackData::NextFile& next) const;
  Result RequestSizeLimit(int64_t& s64Limit, uint32_t nFileCount = 0,
                          int32_t nLastFileNo = -1) const;

  // Success means "try again". A message that does not fit is left out.
  Result RequestRetry(CallBackCode code, uint32_t nError = 0, WStringView message = {}) const;
};

}  // namespace fenwock
