// A disk-image reader that reads the headers that the test chains carry.
#include "HeaderReaders/HeaderReader.h"

using namespace fenwock;

extern "C" Result QXCreateObject(uint32_t nVersion, uint32_t nClassId, IQxCreator** ppCreator) {
  return suite::ServeReader<IDiskImgInfo>(nVersion, nClassId, ppCreator);
}
