// A disk-image merger that only records what it is asked.
#include <stdexcept>

#include "Objects/Objects.h"
#include "Recording.h"
#include "common/Export.h"

namespace fenwock::test {
namespace {

// One recording serves every object made in this process and outlives them all, so calls pile up
// across tests unless a test clears them.
HarnopRecording g_recording;

class CRecordingHarnop final : public CInterfaceImpl<IQxFenwockr> {
 public:
  Result Merge(const char16_t* szOldestPath, const char16_t* szPassword, DiskMergeType nType,
               uint32_t nBeginVersion, uint32_t nEndVersion) override {
    // Written out instead of going through Record, because the answer is the one a test has set.
    // For the same reason bThrow has no effect on a merge.
    g_recording.calls.emplace_back("Merge");
    g_recording.oldestPath = szOldestPath;
    g_recording.password = szPassword;
    g_recording.type = nType;
    g_recording.nBeginVersion = nBeginVersion;
    g_recording.nEndVersion = nEndVersion;
    return g_recording.mergeAnswer;
  }
  Result Uninit() override { return Record("Uninit"); }
  Result SetCallBack(HostCallBack, void*, uint32_t bQuiet, const _tagSenderInfo*) override {
    // Checked before anything is stored, so a call that throws leaves no trace: after Stop(7), a
    // Stop(8) with bThrow set leaves nStopValue at 7.
    ThrowIfAsked();
    g_recording.bQuiet = bQuiet;
    return Record("SetCallBack");
  }
  Result GetProgress(_tagProgressInfo* pProgress) override {
    ThrowIfAsked();
    // A fixed figure, by which a test can tell that the progress came from here.
    pProgress->nPercent = 42;
    return Record("GetProgress");
  }
  Result Stop(uint32_t nValue) override {
    ThrowIfAsked();
    g_recording.nStopValue = nValue;
    return Record("Stop");
  }
  Result CompleteMerge() override { return Record("Complete"); }
  Result Recover(const char16_t* szImageDir) override {
    // Stored before Record can throw, so the folder is kept even when the call itself is not
    // listed.
    g_recording.recoveredFolder = szImageDir;
    return Record("Recover");
  }

 private:
  static void ThrowIfAsked() {
    if (g_recording.bThrow) throw std::runtime_error("asked to throw");
  }

  static Result Record(const char* szCall) {
    // Covers the methods without a check of their own, Uninit among them, so bThrow must be reset
    // before an orderly shutdown.
    ThrowIfAsked();
    g_recording.calls.emplace_back(szCall);
    return kOk;
  }
};

}  // namespace
}  // namespace fenwock::test

FENWOCK_SERVE_CREATOR(fenwock::IQxFenwockr, fenwock::test::CRecordingHarnop)

extern "C" fenwock::test::HarnopRecording* HarnopRecording() { return &fenwock::test::g_recording; }
