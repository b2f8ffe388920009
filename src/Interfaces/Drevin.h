// Drevin, which names image files.
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/Types.h"

namespace fenwock {

enum class NameKind : uint32_t { Full = 0, Incremental = 1, Differential = 2 };

struct _tagNamingInfo {
  FixedText<kMaxPath> szImageDir;
  FixedText<kMaxPath> szBackupName;
  FixedText<20> szDate;  // yyyymmdd
  NameKind nKind;
  uint32_t nFlags = 1;
};
static_assert(sizeof(_tagNamingInfo) == 1088);

class IDrevin : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Drevin";
  static constexpr uint32_t kClassId = 0xF4000;

  virtual Result BeginSession(const _tagNamingInfo* pInfo) = 0;
  virtual Result EndSession() = 0;

  // The ".tvd" path for an image that is renamed.
  virtual Result GetNewImgName(FixedText<kMaxPath>* pPath) = 0;

  virtual void Unused7() {}

  // The ".M" path of the next new image file.
  virtual Result NextImgFileName(ImgPath* pPath) = 0;

  // The path of an existing file once it is renumbered. Needs no session.
  virtual Result GetRenamedImgFileName(const char16_t* szPath, ImgPath* pNewPath) = 0;
};

}  // namespace fenwock
