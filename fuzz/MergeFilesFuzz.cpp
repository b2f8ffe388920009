// Reads what an interrupted merge left in the image folder, as a recovery does before it changes
// anything: the task file and the names of the chain's files, and then the files of every range
// that the task names. The input's first two files are QX.INIT and QX.IMG.
#include <vector>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "FuzzInput.h"
#include "Platform/File.h"

namespace fenwock::fuzz {
namespace {

void Write(WStringView name, const std::string& bytes) {
  platform::File file = platform::File::Open(
      ScratchPath(name),
      {.access = platform::Access::Write, .disposition = platform::Disposition::CreateAlways});
  const auto* pBytes = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!file || !file.Write({pBytes, bytes.size()}) || !file.Close()) std::abort();
}

void ReadTrail(const FuzzInput& input) {
  constexpr WStringView kNames[] = {u"QX.INIT", u"QX.IMG"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    Write(kNames[i], i < input.files.size() ? input.files[i] : std::string());
  }
  if (!SetImageDir(ScratchPath(u"QX.INIT"))) std::abort();

  QX_FENWOCK_INFO_SAVE task{};
  if (ProbeMergeInfo() != Presence::Present || !LoadMergeInfo(task)) return;
  ClearMergeNewImgNames();
  if (Failed(LoadImgNameInfo())) return;
  const QX_FENWOCK_RUN_STATE& run = task.run;
  for (const ImgNoRange range : {run.sameList, run.diffrentList, run.beginFiles, run.endFiles,
                                 ImgNoRange{run.nDeleteOldestImgNo, run.nDeleteNewestImgNo}}) {
    std::vector<_tagImgNameInfo> names;
    Ignore(GetImgNamesInRange(range, names));
  }
}

}  // namespace
}  // namespace fenwock::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  fenwock::fuzz::ReadTrail(fenwock::fuzz::SplitInput(pData, nSize));
  return 0;
}
