// Names for new and renamed image files, from the naming service. Without it: Kind::General.
#pragma once

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Interfaces/Drevin.h"
#include "Objects/Objects.h"

namespace fenwock {

class CImgNewName {
 public:
  CImgNewName();
  // Ends the session even when no caller did; the service is still held here, since members are
  // destroyed after this body.
  ~CImgNewName() { EndImgNaming(); }

  Result BeginImgNaming(const _tagNamingInfo& info);
  void EndImgNaming();

  // These two need a session.
  Result GetNewImgName(WString& path);
  Result NextImgFileName(WString& path);

  Result GetRenamedImgFileName(const WString& path, WString& newPath);

 private:
  // Empty when the service could not be loaded, so the methods test it before use.
  CQxInterfaceHolder<IDrevin> m_spDrevin;
};

// These functions share one instance: a session begun here serves the name requests below until
// EndImgNaming ends it for every caller.
inline Result BeginImgNaming(const _tagNamingInfo& info) {
  return Instance<CImgNewName>().BeginImgNaming(info);
}
inline void EndImgNaming() { Instance<CImgNewName>().EndImgNaming(); }
inline Result GetNewImgName(WString& path) { return Instance<CImgNewName>().GetNewImgName(path); }
inline Result NextImgFileName(WString& path) {
  return Instance<CImgNewName>().NextImgFileName(path);
}
inline Result GetRenamedImgFileName(const WString& path, WString& newPath) {
  return Instance<CImgNewName>().GetRenamedImgFileName(path, newPath);
}

}  // namespace fenwock
