// Reads an image file's information block through the sibling that knows its kind.
#pragma once

#include "Interfaces/ImgReaders.h"
#include "Interfaces/MergeParam.h"
#include "Objects/Objects.h"

namespace fenwock {

class CImgFileHelper {
 public:
  // False for an unknown kind and for a missing sibling.
  bool Create(ImageKind kind, bool bTorvel);

  // Kind::General without a reader; otherwise the reader's own result.
  Result ReadImgInfo(const WString& path, _tagImgInfo& info);

  void Release() { m_spReader.reset(); }

 private:
  CQxInterfaceHolder<IImgReader> m_spReader;
};

}  // namespace fenwock
