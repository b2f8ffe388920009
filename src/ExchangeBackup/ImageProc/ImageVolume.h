// One volume file of an exchange image as the managers see it: its head, its record and the file
// object through which it is read or written. A volume can exist without a file, built from a
// record of a tail, and is opened when it is first needed.
#pragma once

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "ExchangeBackup/ImageProc/YmFile.h"

namespace fenwock {

class CYmCxchImageVolume : public CRefCount {
 public:
  // Takes the file, which may be empty; free is what may still be written.
  CYmCxchImageVolume(YmFileRef spFile, int64_t s64Free)
      : m_spFile(std::move(spFile)), m_s64Free(s64Free) {}
  ~CYmCxchImageVolume() override;

  // Without a file of its own the volume gets a plain one of the kind. Opening an open volume
  // does nothing.
  Result OpenForWrite(WStringView path, const CStorageClient* pStorage);
  Result OpenForRead(WStringView path, const CStorageClient* pStorage);
  Result Close();
  bool IsOpen() const { return m_bOpen; }

  // Kind::InvalidData, with the head cleared, for another kind's magic or a bad checksum.
  Result ReadHead(uint32_t nKindIndex);

  // The bytes at a position of the file; a short read is a failure.
  Result ReadAt(int64_t s64Position, Bytes buffer, SeekOrigin origin = SeekOrigin::Begin);
  // A hint to an open file that the range will be read soon.
  void WillRead(int64_t s64Position, int64_t s64Length) const {
    if (m_spFile && m_bOpen) m_spFile->WillRead(s64Position, s64Length);
  }

  // At the file's position; counts the bytes as used and written, and takes them from free.
  Result Write(ConstBytes data);
  Result WriteHead();

  CYmFile* File() const { return m_spFile.Get(); }

  _tagExchImgHead head{};
  _tagImgVolumeIndex record{};
  int64_t s64UsedAtLoad = 0;  // the used length before an update began

  int64_t Free() const { return m_s64Free; }
  void SetFree(int64_t s64Free) { m_s64Free = s64Free; }

 private:
  Result OpenAs(YmFileKind kind, WStringView path, const CStorageClient* pStorage);

  YmFileRef m_spFile;
  int64_t m_s64Free;
  bool m_bOpen = false;
};

using VolumeRef = CRefHolder<CYmCxchImageVolume>;

}  // namespace fenwock
