// How the image libraries ask the owner of the storage for paths, limits and retry decisions.
#pragma once

#include "Interfaces/Types.h"

namespace fenwock {

// Requests to the storage and messages to the host share one numbering.
enum class CallBackCode : uint32_t {
  FilePath = 2,
  ReadFailed = 3,  // for this code and the two "full" codes, an answer of 0 means "try again"
  DiskFull = 6,
  NextFile = 7,
  StepText = 14,
  CloudFull = 34,
};

#pragma pack(push, 4)

// Request and answer in one; the code says which member is meant. Unused bytes are zero.
union _tagCallBackData {
  // FilePath: which file has this number?
  struct FilePath {
    uint32_t reserved;
    uint32_t nNumber;  // the file's index in the chain before the merge
    ImgPath szPath;    // in: a path that the caller already has, or empty; out: the path to open
  };

  // ReadFailed, DiskFull and CloudFull from the image libraries; may be all zero.
  struct Failure {
    uint32_t reserved;
    uint32_t nError;
    ImgPath szMessage;
  };

  // NextFile: the name and the size limit of the next new file.
  struct NextFile {
    static constexpr uint32_t kEndOfWriting = 0xFFFFFFFF;

    uint32_t nFileCount;  // in: files so far, or kEndOfWriting
    int32_t nFileNo;      // in: the last file's number, or -1; out: the new file's
    int64_t s64MaxSize;   // out, like all below; 0 means no limit
    ImgPath szPath;
    uint32_t nStorageValue;
    FixedText<64> szStorageName;
  };

  // DiskFull before a merge begins; a nonzero answer cancels it.
  struct SpaceNeeded {
    uint64_t u64Bytes;
    FixedText<kMaxPath> szFolder;
  };

  struct StepText {
    uint8_t reserved[16];
    FixedText<272> szText;
  };

  uint8_t bytes[1092] = {};
  FilePath filePath;
  Failure failure;
  NextFile nextFile;
  SpaceNeeded spaceNeeded;
  StepText stepText;
};
static_assert(sizeof(_tagCallBackData) == 1092);
static_assert(offsetof(_tagCallBackData::NextFile, nStorageValue) == 560);

#pragma pack(pop)

using StorageCallBack = int32_t (*)(void* pUser, CallBackCode nCode, _tagCallBackData* pData);

}  // namespace fenwock
