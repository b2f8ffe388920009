// Brondel, the image-file service: lists a chain, and answers the storage requests of the image
// libraries for the files of the folder that it was prepared for.
#include <cstdlib>
#include <map>
#include "../common/Export.h"
#include "Objects/Objects.h"

#include "../common/Files.h"
#include "Chain.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "TorvelList.h"

namespace fenwock::suite {
namespace {

// The largest file that the storage allows, 0 for none, as the host passes it on.
int64_t StorageLimit() {
  const std::optional<WString> text = platform::GetEnvironment(u"FENWOCK_STORAGE_LIMIT");
  if (!text) return 0;
  const std::string digits = platform::ToUtf8(*text);
  char* pEnd = nullptr;
  const long long s64Limit = std::strtoll(digits.c_str(), &pEnd, 10);
  return pEnd && *pEnd == '\0' && s64Limit > 0 ? s64Limit : 0;
}

class CBrondel final : public CInterfaceImpl<IBrondel> {
 public:
  Result SetMessageCallBack(MessageCallBack pfnCallBack, void* pContext) override {
    m_pfnMessage = pfnCallBack;
    m_pMessageContext = pContext;
    return kOk;
  }

  Result GetStorageCallBack(StorageCallBack* ppfnCallBack, void** ppUser) override {
    if (!ppfnCallBack || !ppUser) return MakeResult(Kind::InvalidArgument);
    *ppfnCallBack = &CBrondel::OnRequest;
    *ppUser = this;
    return kOk;
  }

  // The files are numbered as they were when the first of them was prepared: the merge renumbers
  // heads while it runs, and still asks for files by their old numbers.
  Result PrepareImgFile(const char16_t* szPath, uint32_t, uint32_t, uint32_t) override {
    if (!szPath) return MakeResult(Kind::InvalidArgument);
    if (m_bIndexed) return kOk;
    const auto files = ReadChainFiles(szPath);
    if (!files) return MakeResult(Kind::ReadFailed);
    for (const ChainFile& file : *files) m_paths.emplace(file.head.nFileNo, file.path);
    m_bIndexed = true;
    return kOk;
  }

  Result GetImgList(const char16_t* szPath, _tagImgListItem* pItems, uint32_t* pnCount,
                    uint32_t) override {
    if (!szPath || !pnCount) return MakeResult(Kind::InvalidArgument);
    const auto list = IsTorvelImage(szPath) ? ListTorvelChain(szPath) : ListChain(szPath);
    if (!list) return MakeResult(Kind::InvalidData);
    if (pItems) {
      if (*pnCount < list->size()) return MakeResult(Kind::BufferTooSmall);
      std::copy(list->begin(), list->end(), pItems);
    }
    *pnCount = static_cast<uint32_t>(list->size());
    return kOk;
  }

 private:
  static int32_t OnRequest(void* pUser, CallBackCode nCode, _tagCallBackData* pData) {
    if (!pUser || !pData) return static_cast<int32_t>(MakeResult(Kind::InvalidArgument));
    return static_cast<CBrondel*>(pUser)->Answer(nCode, *pData);
  }

  int32_t Answer(CallBackCode nCode, _tagCallBackData& data) {
    switch (nCode) {
      case CallBackCode::FilePath: {
        const auto it = m_paths.find(data.filePath.nNumber);
        if (it == m_paths.end() || !data.filePath.szPath.Assign(it->second)) {
          return static_cast<int32_t>(MakeResult(Kind::OpenFailed));
        }
        return 0;
      }
      case CallBackCode::NextFile:
        if (data.nextFile.nFileCount != _tagCallBackData::NextFile::kEndOfWriting) {
          data.nextFile.nFileNo = data.nextFile.nFileNo < 0 ? 0 : data.nextFile.nFileNo + 1;
          data.nextFile.s64MaxSize = StorageLimit();
        }
        return 0;
      case CallBackCode::ReadFailed:
      case CallBackCode::DiskFull:
      case CallBackCode::CloudFull:
        // Only the host can say whether to try again.
        return m_pfnMessage ? m_pfnMessage(m_pMessageContext, nCode, &data) : 1;
      case CallBackCode::StepText: break;
    }
    return static_cast<int32_t>(MakeResult(Kind::NotSupported));
  }

  MessageCallBack m_pfnMessage = nullptr;
  void* m_pMessageContext = nullptr;
  bool m_bIndexed = false;
  std::map<uint32_t, WString> m_paths;
};

}  // namespace
}  // namespace fenwock::suite

FENWOCK_SERVE_CREATOR(fenwock::IBrondel, fenwock::suite::CBrondel)
