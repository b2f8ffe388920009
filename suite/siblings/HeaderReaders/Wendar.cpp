// Wendar reads database images of Exchange, e-mail and SQL backups.
#include "HeaderReader.h"

using namespace fenwock;

extern "C" Result QXCreateObject(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  switch (nClassId) {
    case IEmailImageInfo::kClassId:
      return suite::ServeReader<IEmailImageInfo>(nVersion, nClassId, ppCreator);
    case ISqlImgInfo::kClassId:
      return suite::ServeReader<ISqlImgInfo>(nVersion, nClassId, ppCreator);
    default: return suite::ServeReader<IWendarInfo>(nVersion, nClassId, ppCreator);
  }
}
