// Zolbin reads database images of Android devices.
#include "HeaderReader.h"

using namespace fenwock;

extern "C" Result QXCreateObject(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  return suite::ServeReader<IZolbinInfo>(nVersion, nClassId, ppCreator);
}
