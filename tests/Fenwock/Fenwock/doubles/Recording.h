// What the recording doubles of the disk-image siblings saw, read back by the tests through an
// export of their own.
#pragma once

#include <string>
#include <vector>

#include "Interfaces/Harnop.h"

namespace fenwock::test {

struct HarnopRecording {
  std::vector<std::string> calls;  // in order: "Merge", "Complete", "Stop", ...
  WString oldestPath;
  WString password;
  DiskMergeType type = DiskMergeType::Unknown;
  uint32_t nBeginVersion = 0;
  uint32_t nEndVersion = 0;
  uint32_t bQuiet = 0;
  uint32_t nStopValue = 0;
  WString recoveredFolder;
  Result mergeAnswer = kOk;  // what Merge answers
  bool bThrow = false;       // every call throws instead
};

using GetRecordingFunc = HarnopRecording* (*)();

}  // namespace fenwock::test
