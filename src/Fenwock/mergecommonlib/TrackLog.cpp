#include "Fenwock/mergecommonlib/TrackLog.h"

#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/StringUtil.h"

namespace fenwock {

using platform::Access;
using platform::Disposition;
using platform::Share;

WString TrackLogPathIn(WStringView folder) { return WithTrailingBackslash(folder) + u"QX.Track"; }

template <class Lock>
bool CTrackLogT<Lock>::Locate(WStringView folder) {
  Forget();
  const std::scoped_lock lock(m_lock);
  WString path = TrackLogPathIn(folder);
  if (folder.empty() || path.size() >= kMaxPath) return false;
  m_path = std::move(path);
  return true;
}

template <class Lock>
void CTrackLogT<Lock>::Forget() {
  Close();
  const std::scoped_lock lock(m_lock);
  m_path.clear();
}

template <class Lock>
void CTrackLogT<Lock>::Close() {
  const std::scoped_lock lock(m_lock);
  m_file = {};
}

template <class Lock>
Presence CTrackLogT<Lock>::Exists() {
  const std::scoped_lock lock(m_lock);
  return Probe(m_path);
}

template <class Lock>
bool CTrackLogT<Lock>::Create() {
  const std::scoped_lock lock(m_lock);
  m_file = NETPATHACCESS::CreateFile(
      m_path, {Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways});
  return static_cast<bool>(m_file);
}

// The byte may reach the disk the moment it is written, so the renames and deletes that it vouches
// for are flushed first.
template <class Lock>
bool CTrackLogT<Lock>::WriteStep(Phase phase) {
  const std::scoped_lock lock(m_lock);
  if (!m_file) m_file = NETPATHACCESS::CreateFile(m_path, {Access::ReadWrite, Share::ReadWrite});
  return m_file.Flush() && m_file.Seek(0) && m_file.Write(BytesOf(phase)) && m_file.Flush();
}

template <class Lock>
std::optional<Phase> CTrackLogT<Lock>::ReadStep() {
  const std::scoped_lock lock(m_lock);
  Phase phase = Phase::None;
  platform::File file = NETPATHACCESS::CreateFile(m_path, {Access::Read, Share::ReadWrite});
  if (!file.Read(WritableBytesOf(phase))) return std::nullopt;
  return phase <= Phase::DeleteBefore ? phase : Phase::None;
}

template <class Lock>
bool CTrackLogT<Lock>::Delete() {
  Close();
  const std::scoped_lock lock(m_lock);
  return NETPATHACCESS::DeleteFile(m_path);
}

template class CTrackLogT<CEmptyLock>;

bool CreateTrackLog(WStringView folder) {
  auto& trackLog = Instance<CTrackLog>();
  return trackLog.Locate(folder) && trackLog.Create();
}

// No merge can have made a file whose path is too long.
Presence ProbeTrackLog(WStringView folder) {
  auto& trackLog = Instance<CTrackLog>();
  return trackLog.Locate(folder) ? trackLog.Exists() : Presence::Absent;
}

Presence ProbeRecoveryTrackLog(WStringView folder) {
  return ProbeTrackLog(WithTrailingBackslash(folder).append(kWorkDirName));
}

}  // namespace fenwock
