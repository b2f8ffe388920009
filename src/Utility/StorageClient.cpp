#include "Utility/StorageClient.h"

namespace fenwock {

Result CStorageClient::Request(CallBackCode code, _tagCallBackData& data) const {
  return *this ? FromAnswer(pfnCallBack(pUser, code, &data)) : MakeResult(Kind::General);
}

Result CStorageClient::RequestPath(uint32_t nNumber, WStringView knownPath, WString& path) const {
  _tagCallBackData data;
  data.filePath.nNumber = nNumber;
  if (!data.filePath.szPath.Assign(knownPath)) return MakeResult(Kind::InvalidArgument);
  QX_TRY(Request(CallBackCode::FilePath, data));
  path = data.filePath.szPath.View();
  return kOk;
}

Result CStorageClient::RequestNextFile(uint32_t nFileCount, int32_t nLastFileNo,
                                       _tagCallBackData::NextFile& next) const {
  _tagCallBackData data;
  data.nextFile.nFileCount = nFileCount;
  data.nextFile.nFileNo = nLastFileNo;
  QX_TRY(Request(CallBackCode::NextFile, data));
  next = data.nextFile;
  if (next.s64MaxSize < 0) return MakeResult(Kind::InvalidData);
  if (next.s64MaxSize == 0) next.s64MaxSize = kUnlimitedFileSize;
  return kOk;
}

Result CStorageClient::RequestSizeLimit(int64_t& s64Limit, uint32_t nFileCount,
                                        int32_t nLastFileNo) const {
  _tagCallBackData::NextFile next{};
  QX_TRY(RequestNextFile(nFileCount, nLastFileNo, next));
  s64Limit = next.s64MaxSize;
  return kOk;
}

Result CStorageClient::RequestRetry(CallBackCode code, uint32_t nError, WStringView message) const {
  _tagCallBackData data;
  data.failure.nError = nError;
  static_cast<void>(data.failure.szMessage.Assign(message));
  return Request(code, data);
}

}  // namespace fenwock
