// Talvesk, the optical-disc writer: here it writes a plain file, from its first byte to its last.
#include "Interfaces/Talvesk.h"
#include "Objects/Objects.h"
#include "Platform/File.h"

namespace fenwock::suite {
namespace {

// Holds at most one output file at a time: Open creates it, Write adds at the current position,
// and Close reports whether everything reached the file.
class CTalvesk final : public CInterfaceImpl<IQxFile> {
 public:
  Result Open(const char16_t* szPath, uint32_t, void*) override {
    if (!szPath || !*szPath) return MakeResult(Kind::InvalidArgument);
    platform::OpenOptions options;
    options.access = platform::Access::Write;
    options.disposition = platform::Disposition::CreateAlways;
    // The result goes straight into the member, so a failed Open leaves no file behind it and a
    // Write after that gives BadState.
    m_file = platform::File::Open(szPath, options);
    return m_file ? kOk : MakeResult(Kind::CreateFailed);
  }

  Result Close() override {
    // Flush and close are separate statements so that a failed flush does not skip the close.
    // Either failure gives WriteFailed, so the caller must look at the result of Close even when
    // each Write succeeded.
    const bool bFlushed = !m_file || m_file.Flush();
    const bool bClosed = m_file.Close();
    return bFlushed && bClosed ? kOk : MakeResult(Kind::WriteFailed);
  }

  Result Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) override {
    if (!pData || !pnWritten) return MakeResult(Kind::InvalidArgument);
    *pnWritten = 0;
    if (!m_file) return MakeResult(Kind::BadState);
    // A failed write leaves the count at the 0 set above.
    if (!m_file.Write({static_cast<const uint8_t*>(pData), nLength})) {
      return MakeResult(Kind::WriteFailed);
    }
    *pnWritten = nLength;
    return kOk;
  }

 private:
  platform::File m_file;
};

}  // namespace
}  // namespace fenwock::suite

extern "C" fenwock::Result QXCreateObject(uint32_t nVersion, uint32_t nClassId,
                                          fenwock::IQxCreator** ppCreator) {
  return fenwock::ServeCreator<fenwock::IQxFile, fenwock::suite::CTalvesk>(nVersion, nClassId,
                                                                           ppCreator);
}
