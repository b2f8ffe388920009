#include "Platform/Error.h"

#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

Error LastError() { return static_cast<Error>(GetLastError()); }
void SetLastError(Error error) { ::SetLastError(static_cast<DWORD>(error)); }

}  // namespace fenwock::platform
