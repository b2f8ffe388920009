/*
 * Asks the naming service for image file names, holding one service object for as long as the
 * CImgNewName lives. The path requests share one helper, which checks that the service is there,
 * lets it fill a fixed-size field and copies that out.
 */
#include "Fenwock/mergecommonlib/ImgNewName.h"

#include "Utility/SiblingLoader.h"

namespace fenwock {
namespace {

template <class Field, class Ask>
Result AskForPath(IDrevin* pDrevin, WString& path, const Ask& ask) {
  // Has to come before ask, whose lambdas dereference the service pointer without a test.
  if (!pDrevin) return MakeResult(Kind::General);
  Field field{};
  QX_TRY(ask(&field));
  // Reached only on success, so a failed request leaves the caller's path as it was.
  path = field.View();
  return kOk;
}

}  // namespace

CImgNewName::CImgNewName() : m_spDrevin(LoadSibling<IDrevin>()) {}

Result CImgNewName::BeginImgNaming(const _tagNamingInfo& info) {
  return m_spDrevin ? m_spDrevin->BeginSession(&info) : MakeResult(Kind::General);
}

void CImgNewName::EndImgNaming() {
  if (m_spDrevin) Ignore(m_spDrevin->EndSession());
}

Result CImgNewName::GetNewImgName(WString& path) {
  return AskForPath<FixedText<kMaxPath>>(
      m_spDrevin.get(), path, [&](auto* pField) { return m_spDrevin->GetNewImgName(pField); });
}

Result CImgNewName::NextImgFileName(WString& path) {
  return AskForPath<ImgPath>(m_spDrevin.get(), path,
                             [&](auto* pField) { return m_spDrevin->NextImgFileName(pField); });
}

Result CImgNewName::GetRenamedImgFileName(const WString& path, WString& newPath) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  return AskForPath<ImgPath>(m_spDrevin.get(), newPath, [&](auto* pField) {
    return m_spDrevin->GetRenamedImgFileName(path.c_str(), pField);
  });
}

}  // namespace fenwock
