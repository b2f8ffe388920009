// The image readers of file images and database images. Both formats open every file with a
// 128-byte header that holds what the information block needs.
#pragma once

#include "Interfaces/ImgReaders.h"
#include "Objects/Objects.h"

namespace fenwock::suite {

// Kind::OpenFailed or Kind::ReadFailed when the header cannot be had.
Result ReadImgHeaderInfo(const WString& path, _tagImgInfo& info);

using ReadInfoFunc = Result (*)(const WString& path, _tagImgInfo& info);

// A reader that fills the information block from a file's header, by the header's format.
template <class I, ReadInfoFunc kReadInfo = ReadImgHeaderInfo>
class CHeaderReader final : public CInterfaceImpl<I> {
 public:
  Result Open(const char16_t* szPath) override {
    if (!szPath || !*szPath) return MakeResult(Kind::InvalidArgument);
    m_path = szPath;
    return kOk;
  }

  Result GetImgInfo(_tagImgInfo* pInfo) override {
    if (!pInfo) return MakeResult(Kind::InvalidArgument);
    if (m_path.empty()) return MakeResult(Kind::BadState);
    return kReadInfo(m_path, *pInfo);
  }

  Result Close() override {
    m_path.clear();
    return kOk;
  }

 private:
  WString m_path;
};

template <class I, uint32_t kClassId = I::kClassId>
Result ServeReader(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  return ServeCreator<I, CHeaderReader<I>, kClassId>(nVersion, nClassId, ppCreator);
}

}  // namespace fenwock::suite
