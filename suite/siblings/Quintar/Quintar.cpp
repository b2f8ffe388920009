// Quintar, the suite's tape component. This machine has no tapes.
#include "Interfaces/Quintar.h"
#include "../common/Export.h"
#include "Objects/Objects.h"

namespace fenwock::suite {
namespace {

class CQuintar final : public CInterfaceImpl<IQuintar> {
 public:
  int32_t IsTapePath(const char16_t* /*szPath*/) override { return 0; }
};

}  // namespace
}  // namespace fenwock::suite

FENWOCK_SERVE_CREATOR(fenwock::IQuintar, fenwock::suite::CQuintar)
