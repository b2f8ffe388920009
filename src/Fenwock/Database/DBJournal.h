// n.TIL in the work folder: what a roll-back needs to put an image's tail back where it was.
#pragma once

#include "ExchangeBackup/ImageProc/ExchFormat.h"

namespace fenwock {

#pragma pack(push, 1)
struct DBTailJournal {
  _tagExchTailBlock tail;
  _tagExchImgHead head;  // of the version's last volume
  int64_t s64DictionaryEnd;
  int64_t s64TailOffset;  // logical offset at which the old tail block began
};
static_assert(sizeof(DBTailJournal) == 184);
#pragma pack(pop)

}  // namespace fenwock
