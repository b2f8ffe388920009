// A tape component that knows one tape drive, "\\.\Tape0".
#include "Interfaces/Quintar.h"
#include "Platform/Text.h"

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

extern "C" fenwock::Result QXCreateObject(uint32_t nVersion, uint32_t nClassId,
                                          fenwock::IQxCreator** ppCreator) {
  return fenwock::ServeCreator<fenwock::IQuintar, fenwock::test::CTapeQuintar>(nVersion, nClassId,
                                                                               ppCreator);
}
