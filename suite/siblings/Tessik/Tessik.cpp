// Tessik, the log that the suite shows to its user: one line an entry, beside the executable.
#include "Interfaces/Tessik.h"
#include "../common/Export.h"
#include "../common/Files.h"
#include "Objects/Objects.h"
#include "Platform/Text.h"
#include "Utility/Format.h"

namespace fenwock::suite {
namespace {

// Keeps no file open: the state is one flag, and each record is formatted and handed to
// AppendLogLine by itself.
class CTessik final : public CInterfaceImpl<ITessik> {
 public:
  Result Open(uint32_t nMode) override {
    // Refused before the flag is touched, so a call with another mode leaves an open log open.
    if (nMode != kOpenForWriting) return MakeResult(Kind::NotSupported);
    m_bOpen = true;
    return kOk;
  }

  Result Close() override {
    m_bOpen = false;
    return kOk;
  }

  Result Write(const _tagUserLogRecord* pRecord) override {
    // Checked before the record, so a closed log gives BadState even for a null pointer.
    if (!m_bOpen) return MakeResult(Kind::BadState);
    if (!pRecord) return MakeResult(Kind::InvalidArgument);
    // The result is written as its numeric code in hexadecimal, the event number in decimal.
    const WString line =
        Format(u"event %u, result 0x%x, task %s: %s", pRecord->nEventId, CodeOf(pRecord->nResult),
               pRecord->szTaskName.View(), pRecord->szText.View());
    AppendLogLine(u"fenwock-user.log", platform::ToUtf8(line));
    return kOk;
  }

 private:
  bool m_bOpen = false;
};

}  // namespace
}  // namespace fenwock::suite

FENWOCK_SERVE_CREATOR(fenwock::ITessik, fenwock::suite::CTessik)
