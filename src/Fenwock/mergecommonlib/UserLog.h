// The entry that every merge leaves in the log which the suite shows to its user.
#pragma once

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Interfaces/Brondel.h"
#include "Interfaces/Tessik.h"
#include "Objects/Objects.h"

namespace fenwock {

// The event of a pair that the host chose, and of kinds that have none of their own.
inline constexpr uint32_t kGeneralMergeEvent = 163;

// By the image kind and the type of the chain's newest image.
uint32_t GetUserLogType(ImageKind kind, ImgType newestType);

class CUserLog {
 public:
  [[nodiscard]] bool Init(const QX_FENWOCK_INFO_SAVE& task, WStringView name, uint32_t nEventId);

  // A text that does not fit the record is not written.
  bool Write(uint32_t nType, uint32_t nLevel, Result result, WStringView text);

  void Release();

 private:
  CQxInterfaceHolder<ITessik> m_spTessik;
  _tagUserLogRecord m_record{};
};

// Kind::General when the log cannot be opened.
Result WriteUserLog(uint32_t nEventId, WStringView beginPath, WStringView endPath, Result result);

// The text with its first two "%s" replaced. It comes from a file, so it is never used as a format.
WString FillInPaths(WString text, WStringView beginPath, WStringView endPath);

}  // namespace fenwock
