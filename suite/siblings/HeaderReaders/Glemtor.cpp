// Glemtor reads file images, normal and nonstop.
#include "HeaderReader.h"

using namespace fenwock;

extern "C" Result QXCreateObject(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  // Only the nonstop class id needs its own branch, because ServeReader takes the id as a template
  // argument and otherwise uses the interface's kClassId.
  if (nClassId == IGlemtor::kNonstopClassId) {
    return suite::ServeReader<IGlemtor, IGlemtor::kNonstopClassId>(nVersion, nClassId, ppCreator);
  }
  return suite::ServeReader<IGlemtor>(nVersion, nClassId, ppCreator);
}
