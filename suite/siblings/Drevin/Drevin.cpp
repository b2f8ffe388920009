// Drevin names image files "<backup name>_<yyyymmdd>_<Full|Inc|Diff>_v<n>": ".M" for the next
// file of a new image, ".tvd" for a renamed image. n counts up from 1 past every stem that the
// folder holds, under any extension or as a folder, and past every name handed out already.
#include <set>
#include "../common/Export.h"
#include "Objects/Objects.h"

#include "../common/Files.h"
#include "Interfaces/Drevin.h"
#include "Platform/Text.h"

namespace fenwock::suite {
namespace {

WString Lowered(WStringView text) {
  WString lowered(text);
  for (char16_t& c : lowered) c = platform::FoldCase(c);
  return lowered;
}

WStringView StemOf(WStringView name) {
  const size_t nDot = name.rfind(u'.');
  return nDot == WStringView::npos ? name : name.substr(0, nDot);
}

class CDrevin final : public CInterfaceImpl<IDrevin> {
 public:
  Result BeginSession(const _tagNamingInfo* pInfo) override {
    if (!pInfo) return MakeResult(Kind::InvalidArgument);
    m_folder = pInfo->szImageDir.Str();
    if (!m_folder.empty() && !m_folder.ends_with(u'\\')) m_folder += u'\\';
    static constexpr const char16_t* kKindNames[] = {u"Full", u"Inc", u"Diff"};
    const auto nKind = static_cast<uint32_t>(pInfo->nKind);
    m_prefix = pInfo->szBackupName.Str() + u"_" + pInfo->szDate.Str() + u"_" +
               (nKind < 3 ? kKindNames[nKind] : u"Full") + u"_v";
    // Names handed out belong to the session: a later merge of the same process starts afresh.
    m_handedOut.clear();
    m_bSession = true;
    return kOk;
  }

  Result EndSession() override {
    m_bSession = false;
    return kOk;
  }

  Result GetNewImgName(FixedText<kMaxPath>* pPath) override {
    if (!pPath) return MakeResult(Kind::InvalidArgument);
    return Hand(u".tvd", *pPath);
  }

  Result NextImgFileName(ImgPath* pPath) override {
    if (!pPath) return MakeResult(Kind::InvalidArgument);
    return Hand(u".M", *pPath);
  }

  Result GetRenamedImgFileName(const char16_t* szPath, ImgPath* pNewPath) override {
    if (!szPath || !pNewPath) return MakeResult(Kind::InvalidArgument);
    const WStringView path(szPath);
    const WString folder = FolderOf(path);
    const WStringView name = FileNameOf(path);
    const WStringView stem = StemOf(name);
    const size_t nMark = stem.rfind(u"_v");
    if (nMark == WStringView::npos) return MakeResult(Kind::InvalidData);
    const std::optional<uint32_t> own = ParseNumber(stem.substr(nMark + 2));
    if (!own) return MakeResult(Kind::InvalidData);

    const WString prefix(stem.substr(0, nMark + 2));
    const auto n = FreeNumber(folder, prefix, *own + 1);
    if (!n) return MakeResult(Kind::ListingFailed);
    const WString newPath = folder + prefix + platform::FromUtf8(std::to_string(*n)) +
                            WString(name.substr(stem.size()));
    return pNewPath->Assign(newPath) ? kOk : MakeResult(Kind::InvalidData);
  }

 private:
  static std::optional<uint32_t> ParseNumber(WStringView digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    uint32_t n = 0;
    for (const char16_t c : digits) {
      if (c < u'0' || c > u'9') return std::nullopt;
      n = n * 10 + static_cast<uint32_t>(c - u'0');
    }
    return n;
  }

  // The smallest number from nFrom on whose stem is free in the folder and was not handed out.
  std::optional<uint32_t> FreeNumber(const WString& folder, const WString& prefix, uint32_t nFrom) {
    const auto entries = ListFolder(folder, u"*");
    if (!entries) return std::nullopt;
    std::set<WString> taken = m_handedOut;
    for (const platform::FindData& entry : *entries) {
      const bool bFolder = entry.attributes & platform::kAttributeFolder;
      taken.insert(Lowered(bFolder ? WStringView(entry.name) : StemOf(entry.name)));
    }
    uint32_t n = nFrom;
    while (taken.contains(Lowered(prefix + platform::FromUtf8(std::to_string(n))))) ++n;
    return n;
  }

  template <size_t N>
  Result Hand(WStringView extension, FixedText<N>& path) {
    if (!m_bSession) return MakeResult(Kind::BadState);
    const auto n = FreeNumber(m_folder, m_prefix, 1);
    if (!n) return MakeResult(Kind::ListingFailed);
    const WString stem = m_prefix + platform::FromUtf8(std::to_string(*n));
    if (!path.Assign(m_folder + stem + WString(extension))) return MakeResult(Kind::InvalidData);
    m_handedOut.insert(Lowered(stem));
    return kOk;
  }

  bool m_bSession = false;
  WString m_folder;
  WString m_prefix;
  std::set<WString> m_handedOut;
};

}  // namespace
}  // namespace fenwock::suite

FENWOCK_SERVE_CREATOR(fenwock::IDrevin, fenwock::suite::CDrevin)
