// The record with which the host describes a merge task.
#pragma once

#include "Interfaces/Types.h"

namespace fenwock {

enum class ImageKind : uint32_t {
  File = 2,
  NonstopFile = 3,
  Disk = 5,
  Exchange = 8,
  ExchangeAlt = 9,  // handled exactly like Exchange
  Email = 12,
  Android = 17,
  Sql = 18,
};

constexpr bool IsFileKind(ImageKind kind) {
  return kind == ImageKind::File || kind == ImageKind::NonstopFile;
}

constexpr bool IsDatabaseKind(ImageKind kind) {
  return kind == ImageKind::Exchange || kind == ImageKind::ExchangeAlt ||
         kind == ImageKind::Email || kind == ImageKind::Android || kind == ImageKind::Sql;
}

// Named after the type of the version that the merge produces.
enum class MergeType : uint32_t {
  Full = 2,          // a full version lies in the range
  Incremental = 3,   // neither of the others
  Differential = 4,  // no full version, an incremental end, and a differential one in the range
};

// The `carried` fields belong to the host; they are kept and saved as they come.
struct QX_FENWOCK_PARAM {
  static constexpr uint32_t kPreserveFirstFull = 0x40000;
  static constexpr uint32_t kAutoMergeAllowed = 0x100000;

  Guid taskId;
  FixedText<80> szTaskName;
  FixedText<80> szImgNamePrefix;  // empty: the task name
  uint8_t carried1[16];
  uint32_t nFlags;
  uint8_t carried2[5364];
  FixedText<564> szImgPath;  // any image file of the chain; shorter than kMaxImgPath
  ImageKind nImageKind;
  uint8_t carried3[4];
  uint32_t bQuiet;             // nonzero: no step texts and no questions
  uint32_t nMaxImgFileSizeMB;  // 0: no limit
  TokenHandle hUserToken;
  FixedText<64> szImgPassword;
};
static_assert(sizeof(QX_FENWOCK_PARAM) == 7000);
static_assert(offsetof(QX_FENWOCK_PARAM, nFlags) == 352);
static_assert(offsetof(QX_FENWOCK_PARAM, szImgPath) == 5720);
static_assert(offsetof(QX_FENWOCK_PARAM, nImageKind) == 6848);

}  // namespace fenwock
