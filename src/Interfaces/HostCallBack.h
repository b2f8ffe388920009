// What the library tells the host: messages through a callback, and a progress record on request.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/StorageCallBack.h"
#include "Interfaces/Types.h"

namespace fenwock {

// Identifies the library in messages and in the user log.
inline constexpr uint32_t kFenwockSourceId = 0x40092;

// The host's own; it comes back in every message.
struct _tagSenderInfo {
  uint32_t nSenderId;
  ByteArray<68> blockA;
  ByteArray<68> blockB;
};
static_assert(sizeof(_tagSenderInfo) == 140);

struct _tagHostMessage {
  uint32_t nMagic = 0x4B424D43;  // "CMBK"
  uint32_t nSourceId = kFenwockSourceId;
  uint32_t nHeaderSize = 184;
  uint32_t nMessageSize = 1280;
  uint16_t nClass = 3;
  uint16_t nSubclass = 0;
  uint32_t nSenderId = 0;
  uint32_t nReceiverId = 0xFFFFFFFF;
  uint8_t reserved[16] = {};
  ByteArray<68> blockB = {};
  ByteArray<68> blockA = {};
  uint32_t nTotalSize = 1280;
  CallBackCode nCode = {};
  _tagCallBackData payload;
};
static_assert(sizeof(_tagHostMessage) == 1280);
static_assert(offsetof(_tagHostMessage, nCode) == 184);

struct _tagHostReply {
  uint8_t reserved1[28];
  uint32_t nAnswer;  // counts when the callback returns 0
  uint8_t reserved2[1248];
};
static_assert(sizeof(_tagHostReply) == 1280);

// Called on the merging thread, and never while the task's quiet flag is set.
using HostCallBack = int32_t (*)(const _tagHostMessage* pMessage, uint32_t nMessageSize,
                                 _tagHostReply* pReply, uint32_t nReplySize, void* pContext);

enum class ProgressState : uint32_t { Begun = 0, Running = 3, Finished = 5 };

struct _tagProgressInfo {
  uint32_t nMagic = 0x46425342;  // "BSBF"
  uint32_t nVersion = 1;
  uint8_t reserved1[8] = {};
  uint32_t nElapsedMs = 0;
  uint32_t nPercent = 0;  // only rises, and stays at 98 until the end
  uint8_t reserved2[24] = {};
  Result nResult = kOk;
  ProgressState nState = ProgressState::Begun;
  uint8_t reserved3[544] = {};
};
static_assert(sizeof(_tagProgressInfo) == 600);
static_assert(offsetof(_tagProgressInfo, nResult) == 48);

}  // namespace fenwock
