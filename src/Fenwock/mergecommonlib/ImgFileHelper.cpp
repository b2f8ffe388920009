#include "Fenwock/mergecommonlib/ImgFileHelper.h"

#include "Objects/Objects.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {
namespace {

CQxInterfaceHolder<IImgReader> LoadReader(ImageKind kind, bool bTorvel) {
  switch (kind) {
    case ImageKind::File:
      if (bTorvel) return LoadSibling<IFileImgInfo>();
      return LoadSibling<IGlemtor>();
    case ImageKind::NonstopFile: return LoadSibling<IGlemtor>(IGlemtor::kNonstopClassId);
    case ImageKind::Disk: return LoadSibling<IDiskImgInfo>();
    case ImageKind::Exchange:
    case ImageKind::ExchangeAlt: return LoadSibling<IWendarInfo>();
    case ImageKind::Email: return LoadSibling<IEmailImageInfo>();
    case ImageKind::Android: return LoadSibling<IZolbinInfo>();
    case ImageKind::Sql: return LoadSibling<ISqlImgInfo>();
  }
  return nullptr;
}

}  // namespace

bool CImgFileHelper::Create(ImageKind kind, bool bTorvel) {
  Release();
  m_spReader = LoadReader(kind, bTorvel);
  return m_spReader != nullptr;
}

Result CImgFileHelper::ReadImgInfo(const WString& path, _tagImgInfo& info) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_spReader) return MakeResult(Kind::General);

  QX_TRY(m_spReader->Open(path.c_str()));
  const Result read = m_spReader->GetImgInfo(&info);
  const Result closed = m_spReader->Close();
  return Failed(read) ? read : closed;
}

}  // namespace fenwock
