#include "ExchangeBackup/ImageProc/ExchLog.h"

#include <mutex>

#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/System.h"

namespace fenwock {
namespace {

constexpr size_t kLineCapacity = 2048;
constexpr int64_t kSizeLimit = 0x500000;

class CExchLogFile {
 public:
  void Append(const WString& line) {
    const std::scoped_lock lock(m_mutex);
    if (!m_file && !Open()) return;
    const std::optional<int64_t> size = m_file.Size();
    if (!size) return;
    if (*size > kSizeLimit && (!m_file.Seek(0) || !m_file.SetEnd())) return;
    if (!m_file.Seek(0, SeekOrigin::End)) return;
    if (!m_file.Lock()) return;
    const uint16_t nMark = 0xFEFF;
    if (*size == 0 || *size > kSizeLimit) static_cast<void>(m_file.Write(BytesOf(nMark)));
    static_cast<void>(m_file.Write(TextBytes(line)));
    m_file.Unlock();
  }

 private:
  bool Open() {
    const WString executable = platform::ExecutablePath();
    const size_t nCut = executable.find_last_of(u'\\');
    if (nCut == WString::npos) return false;
    const platform::OpenOptions options{platform::Access::ReadWrite, platform::Share::ReadWrite,
                                        platform::Disposition::OpenAlways};
    m_file = platform::File::Open(executable.substr(0, nCut) + u"\\exchangebr.log", options);
    return static_cast<bool>(m_file);
  }

  platform::NamedMutex m_mutex{u"_EXCHANGE_LOG_H_201201101348_"};
  platform::File m_file;
};

CExchLogFile& LogFile() {
  static CExchLogFile file;
  return file;
}

const char16_t* FileNameOf(const char* szPath, WString& holder) {
  const std::string_view path(szPath ? szPath : "");
  const size_t nCut = path.find_last_of("/\\");
  const std::string_view name = nCut == std::string_view::npos ? path : path.substr(nCut + 1);
  holder.assign(name.begin(), name.end());
  return holder.c_str();
}

}  // namespace

void WriteExchLogLine(const WString& message) {
  const platform::KeepLastError keep;
  const platform::LocalTime now = platform::Now();
  WString line =
      Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d [T/P:%d/%d] ", now.nYear, now.nMonth, now.nDay,
             now.nHour, now.nMinute, now.nSecond, platform::ThreadId(), platform::ProcessId());
  if (line.size() + message.size() + 3 > kLineCapacity) return;
  line += message;
  line += u"\r\n";
  platform::WriteDebugOutput(line);
  LogFile().Append(line);
}

Result ExchLogged(Result result, Where where) {
  if (Failed(result)) {
    WString name;
    WriteExchLog(u"%s: File = %s,Line = %ld,Error = 0x%lx(0x%lx).\n", u"ImageProc",
                 FileNameOf(where.szFile, name), where.nLine, CodeOf(result),
                 static_cast<uint32_t>(KindOf(result)));
  }
  return result;
}

Result ExchLoggedWithSystemError(Result result, Where where) {
  if (Failed(result)) {
    const uint32_t nError = static_cast<uint32_t>(platform::LastError());
    WString name;
    WriteExchLog(u"%s: File = %s,Line = %ld,Error = 0x%lx(0x%lx),System Error = %d.\n",
                 u"ImageProc", FileNameOf(where.szFile, name), where.nLine, CodeOf(result),
                 static_cast<uint32_t>(KindOf(result)), nError);
  }
  return result;
}

}  // namespace fenwock
