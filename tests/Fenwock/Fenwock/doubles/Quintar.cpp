// A tape component that knows one tape drive, "\\.\Tape0".
#include "Interfaces/Quintar.h"
#include "Objects/Objects.h"
#include "Platform/Text.h"
#include "common/Export.h"

namespace fenwock::test {
namespace {

class CTapeQuintar final : public CInterfaceImpl<IQuintar> {
 public:
  int32_t IsTapePath(const char16_t* szPath) override {
    return szPath && platform::StartsWithNoCase(szPath, u"\\\\.\\Tape0\\") ? 1 : 0;
  }
};

}  // namespace
}  // namespace fenwock::test

FENWOCK_SERVE_CREATOR(fenwock::IQuintar, fenwock::test::CTapeQuintar)
