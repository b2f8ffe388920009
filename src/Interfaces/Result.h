// Result codes: source line in bits 31..20, module in bits 19..12, kind in bits 11..0.
#pragma once

#include <stdint.h>

namespace fenwock {

enum class [[nodiscard]] Result : uint32_t{};
inline constexpr Result kOk{};

// The only part of a result that callers may compare. The numbers are the same in every module.
enum class Kind : uint32_t {
  None = 0x000,
  BadState = 0x001,
  Unavailable = 0x002,  // a sibling, its entry point or an interface version
  Unreported = 0x004,   // never logged by ReportFoundError
  General = 0x005,
  NotSupported = 0x006,
  NotWritable = 0x007,
  CreationFailed = 0x008,
  InvalidArgument = 0x009,
  NoOutPointer = 0x00A,
  NoRoom = 0x00B,
  InvalidData = 0x00C,
  BlockCheckFailed = 0x00E,
  HeadMismatch = 0x016,
  Stopped = 0x01A,
  RetryDeclined = 0x029,
  WrongPassword = 0x030,
  NotAnImage = 0x075,
  SessionUserFailed = 0x100,
  OpenFailed = 0x104,
  CreateFailed = 0x105,  // also an open for writing, and a move
  ReadFailed = 0x106,
  WriteFailed = 0x107,  // also a flush
  SeekFailed = 0x109,   // also a size query
  FileTimeFailed = 0x10C,
  DeleteFailed = 0x10D,
  ListingFailed = 0x10E,
  CreateFolderFailed = 0x111,
  ThreadStartFailed = 0x246,
  EndOfCatalog = 0x265,  // an expected end, never logged
  ProcessStartFailed = 0x278,
  BufferTooSmall = 0x303,
  RenameDenied = 0x33B,
  BadImgList = 0x33E,
  DeleteDenied = 0x33F,
  BlockAlreadyOpen = 0x342,
  RecordNotFound = 0x343,
  SwitchFailed = 0x344,
  NoCurrentFile = 0x347,
  BadManagerState = 0x349,
  ManagerAlreadyOpen = 0x350,
  RemoveFolderFailed = 0x354,
  HeadNotOfChain = 0x359,
  LargerThanBlock = 0x35C,
  CloseFailed = 0x440,
  FileInUse = 0x971,
};

enum class Module : uint32_t {
  Crypto = 0x06,
  FileImage = 0x38,  // the file-image library's codec, cipher set-up and local files
  IniFile = 0x55,
  Exchange = 0x60,  // the exchange library's file calls, codec and checksums
  Merge = 0xF2,     // everything else
};

// As a default argument, `Where where = Where::Here()` is the place of the call.
struct Where {
  static constexpr Where Here(const char* szFile = __builtin_FILE(), int nLine = __builtin_LINE()) {
    return {szFile, nLine};
  }

  const char* szFile;
  int nLine;
};

constexpr Result MakeResult(Kind kind, Module module = Module::Merge, Where where = Where::Here()) {
  return static_cast<Result>(static_cast<uint32_t>(where.nLine) << 20 |
                             static_cast<uint32_t>(module) << 12 | static_cast<uint32_t>(kind));
}

constexpr uint32_t CodeOf(Result result) { return static_cast<uint32_t>(result); }
constexpr Kind KindOf(Result result) { return static_cast<Kind>(CodeOf(result) & 0xFFF); }
constexpr Module ModuleOf(Result result) {
  return static_cast<Module>(CodeOf(result) >> 12 & 0xFF);
}
constexpr bool Failed(Result result) { return KindOf(result) != Kind::None; }

// A callback's answer as a result. Every answer but 0 is a refusal, also one without a kind.
constexpr Result FromAnswer(int32_t nAnswer, Where where = Where::Here()) {
  const auto result = static_cast<Result>(nAnswer);
  return nAnswer == 0 || Failed(result) ? result : MakeResult(Kind::General, Module::Merge, where);
}

// Marks a result that is dropped on purpose.
constexpr void Ignore(Result) {}

}  // namespace fenwock

// Returns from the calling function with the expression's result when that is a failure.
#define QX_TRY(...)                                                                      \
  do {                                                                                   \
    if (const ::fenwock::Result qxResult = (__VA_ARGS__); ::fenwock::Failed(qxResult)) { \
      return qxResult;                                                                   \
    }                                                                                    \
  } while (false)
