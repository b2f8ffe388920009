#include "Fenwock/mergecommonlib/StorageAccess.h"

#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {

Result CStorageAccess::Connect() {
  m_spBrondel = LoadSibling<IBrondel>();
  const bool bConnected =
      m_spBrondel &&
      m_spBrondel->GetStorageCallBack(&m_client.pfnCallBack, &m_client.pUser) == kOk && m_client &&
      m_spBrondel->SetMessageCallBack(HostMessageCallback, this) == kOk;
  return bConnected ? kOk : Fail(Kind::General);
}

Result CStorageAccess::PrepareImgFile(const WString& path) const {
  if (!m_spBrondel) return MakeResult(Kind::General);
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  return FromAnswer(static_cast<int32_t>(m_spBrondel->PrepareImgFile(path.c_str(), 0, 0, 0)));
}

}  // namespace fenwock
