// One merge object of the library, with the host's side of its callbacks.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "Interfaces/Fenwock.h"
#include "Objects/Objects.h"

namespace fenwock::host {

// What the user asked for, in the library's terms.
struct Task {
  ImageKind nKind = ImageKind::File;
  WString imagePath;  // any file of the chain, or for a recovery a name in the image folder
  WString backupName;
  uint32_t nMaxFileMiB = 0;
  bool bQuiet = false;
  bool bAutoMerge = false;
  bool bKeepFirstFull = false;
};

class Session {
 public:
  // Loads the library beside this program. On failure, Error() says why.
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  explicit operator bool() const { return m_spFenwock != nullptr; }
  const std::string& Error() const { return m_error; }

  // Init and SetCallBack. From here on an interrupt asks the running call to stop.
  Result Start(const Task& task);

  IFenwock& Fenwock() { return *m_spFenwock; }

  // Runs a merge or recovery call with a progress line on a terminal.
  Result Run(const std::function<Result(IFenwock&)>& call);

  // Whether the library said that the storage was full, and how many bytes it asked for when it
  // said so before the merge began.
  bool StorageWasFull() const { return m_bStorageFull; }
  std::optional<uint64_t> BytesAskedFor() const { return m_u64AskedFor; }

 private:
  static int32_t OnMessage(const _tagHostMessage* pMessage, uint32_t nMessageSize,
                           _tagHostReply* pReply, uint32_t nReplySize, void* pContext);
  int32_t Answer(const _tagHostMessage& message);

  CQxInterfaceHolder<IFenwock> m_spFenwock;
  std::string m_error;
  bool m_bShowProgress = false;
  bool m_bStorageFull = false;
  std::optional<uint64_t> m_u64AskedFor;
  std::atomic<bool> m_bProgressLine{false};
};

// The words for a result, for the last line of a failed run.
std::string DescribeFailure(Result result);

// The codes of a result as the last line gives them: " (result 0x..., kind 0x...)".
std::string DescribeCodes(Result result);

}  // namespace fenwock::host
