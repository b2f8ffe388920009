// A merger's or a recovery's line to the image-file service, for the length of one call.
#pragma once

#include "Interfaces/Brondel.h"
#include "Objects/Objects.h"
#include "Utility/StorageClient.h"

namespace fenwock {

class CStorageAccess {
 public:
  // Gets the storage callback, and gives the service its way to the host. Kind::General.
  Result Connect();

  // Valid as long as this object lives.
  const CStorageClient& Client() const { return m_client; }

  // To be called before an image file of the chain is opened.
  Result PrepareImgFile(const WString& path) const;

 private:
  CQxInterfaceHolder<IBrondel> m_spBrondel;
  CStorageClient m_client;
};

}  // namespace fenwock
