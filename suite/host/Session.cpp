/*
 * Drives one merge object of the library for a console program. The constructor makes the object
 * or leaves a text in m_error; Start passes the settings and registers the callback, Run makes the
 * call, and the destructor ends with Uninit. During Run a second thread may draw a progress line
 * on the error stream, while OnMessage hands the library's messages to Answer. The atomic
 * m_bProgressLine tells both sides whether that line is open.
 */
#include "Session.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "Objects/Objects.h"
#include "Platform/Console.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace fenwock::host {
namespace {

// The library lies beside this program.
constexpr WStringView kLibrary = u"Fenwock.dll";

// Only a person can say yes; anywhere else every question is declined.
bool AskUser(const std::string& question) {
  // The question goes to the error stream and the answer comes from input, so both have to be
  // terminals.
  if (!platform::IsTerminal(platform::Stream::Input) ||
      !platform::IsTerminal(platform::Stream::Error)) {
    std::cerr << question << " Declined: no terminal to ask.\n";
    return false;
  }
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  // At the end of input the answer stays empty and counts as no.
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Ends the progress line, so that other output starts on a line of its own.
void BreakProgressLine(std::atomic<bool>& bProgressLine) {
  // The exchange tests and clears in one step, so two threads cannot both end the same line.
  if (bProgressLine.exchange(false)) std::cerr << '\n';
}

}  // namespace

Session::Session() {
  const platform::Library library = platform::Library::Load(kLibrary);
  const auto create = library.Find<QXCreateObjectFunc>("QXCreateObject");
  if (!create) {
    m_error = "cannot load " + platform::ToUtf8(kLibrary) + " beside this program";
    return;
  }
  IQxCreator* pCreator = nullptr;
  if (const Result result = create(kInterfaceVersion, IFenwock::kClassId, &pCreator);
      Failed(result)) {
    m_error = "the library refuses to make a merge object: " + DescribeFailure(result);
    return;
  }
  m_spFenwock = CreateThrough<IFenwock>(pCreator);
  if (!m_spFenwock) m_error = "the library gave no merge object";
}

Session::~Session() {
  if (m_spFenwock) Ignore(m_spFenwock->Uninit());
}

// Needs the merge object, so it may follow only a constructor that left m_error empty.
Result Session::Start(const Task& task) {
  auto spParam = std::make_unique<QX_FENWOCK_PARAM>();
  QX_FENWOCK_PARAM& param = *spParam;
  param = {};
  param.nImageKind = task.nKind;
  param.bQuiet = task.bQuiet;
  param.nMaxImgFileSizeMB = task.nMaxFileMiB;
  param.nFlags = (task.bAutoMerge ? QX_FENWOCK_PARAM::kAutoMergeAllowed : 0) |
                 (task.bKeepFirstFull ? QX_FENWOCK_PARAM::kPreserveFirstFull : 0);
  if (!param.szImgPath.Assign(task.imagePath) || !param.szTaskName.Assign(task.backupName) ||
      !param.szImgNamePrefix.Assign(task.backupName)) {
    return MakeResult(Kind::InvalidArgument);
  }
  if (const auto password = platform::GetEnvironment(u"FENWOCK_PASSWORD")) {
    // Has a kind of its own, so that DescribeFailure speaks of the password and not of some
    // argument.
    if (!param.szImgPassword.Assign(*password)) return MakeResult(Kind::WrongPassword);
  }

  IFenwock* pFenwock = m_spFenwock.get();
  // Set before Init, so that an interrupt during Init already leads to Stop.
  platform::OnInterrupt([pFenwock] { Ignore(pFenwock->Stop(1)); });
  QX_TRY(m_spFenwock->Init(&param));
  m_bShowProgress = !task.bQuiet && platform::IsTerminal(platform::Stream::Error);

  // Static, so the pointer stays valid after Start has returned.
  static const _tagSenderInfo sender{};
  return m_spFenwock->SetCallBack(&Session::OnMessage, this, &sender);
}

Result Session::Run(const std::function<Result(IFenwock&)>& call) {
  if (!m_bShowProgress) return call(*m_spFenwock);

  std::mutex mutex;
  std::condition_variable done;
  bool bDone = false;
  std::thread progress([&] {
    std::unique_lock lock(mutex);
    // The first line comes after 250 ms, so a shorter call shows none. The thread gives up the
    // lock only while it waits.
    while (!done.wait_for(lock, std::chrono::milliseconds(250), [&] { return bDone; })) {
      _tagProgressInfo info{};
      if (Failed(m_spFenwock->GetProgress(&info))) continue;
      std::fprintf(stderr, "\r%3u%%  %u s ", info.nPercent, info.nElapsedMs / 1000);
      m_bProgressLine = true;
    }
  });
  const Result result = call(*m_spFenwock);
  {
    const std::lock_guard lock(mutex);
    // Set under the lock, or the change could fall between the thread's check and its wait and go
    // unnoticed for another 250 ms.
    bDone = true;
  }
  done.notify_one();
  // The thread has to be gone before the line is ended, or it could draw a new one.
  progress.join();
  BreakProgressLine(m_bProgressLine);
  return result;
}

int32_t Session::OnMessage(const _tagHostMessage* pMessage, uint32_t nMessageSize,
                           _tagHostReply* /*pReply*/, uint32_t /*nReplySize*/, void* pContext) {
  if (!pMessage || nMessageSize < sizeof(_tagHostMessage) || !pContext) return 1;
  return static_cast<Session*>(pContext)->Answer(*pMessage);
}

// For the questions an answer of 0 means "go on" or "try again".
int32_t Session::Answer(const _tagHostMessage& message) {
  BreakProgressLine(m_bProgressLine);
  const _tagCallBackData& data = message.payload;
  switch (message.nCode) {
    case CallBackCode::StepText:
      std::cout << platform::ToUtf8(data.stepText.szText.View()) << std::endl;
      return 0;
    case CallBackCode::DiskFull:
    case CallBackCode::CloudFull:
      // Recorded before the question, whatever the user answers.
      m_bStorageFull = true;
      // The question before a merge carries the bytes that it needs where a failed write's
      // report has a zero word and then its error.
      if (data.failure.reserved != 0) m_u64AskedFor = data.spaceNeeded.u64Bytes;
      return AskUser("The storage is full. Make room, then try again?") ? 0 : 1;
    case CallBackCode::ReadFailed: return AskUser("A file could not be read. Try again?") ? 0 : 1;
    case CallBackCode::FilePath:
    // Requests for a path are not served here and get the refusing 1.
    case CallBackCode::NextFile: break;
  }
  return 1;
}

}  // namespace fenwock::host
