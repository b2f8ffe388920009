// Quintar, the suite's tape component. This machine has no tapes.
#include "Interfaces/Quintar.h"

namespace fenwock::suite {
namespace {

class CQuintar final : public CInterfaceImpl<IQuintar> {
 public:
  int32_t IsTapePath(const char16_t* /*szPath*/) override { return 0; }
};

}  // namespace
}  // namespace fenwock::suite

extern "C" fenwock::Result QXCreateObject(uint32_t nVersion, uint32_t nClassId,
                                          fenwock::IQxCreator** ppCreator) {
  return fenwock::ServeCreator<fenwock::IQuintar, fenwock::suite::CQuintar>(nVersion, nClassId,
                                                                            ppCreator);
}
