// The two metadata areas of a version while they are read or rewritten: the attachment dictionary
// (a table of _tagDataIndexCheck) and the node information. A store does not look at its bytes; it
// keeps them in memory, or in a named file when they have to survive the process.
#pragma once

#include "ExchangeBackup/ImageProc/YmFile.h"

namespace fenwock {

class CYmStore : public CRefCount {
 public:
  // A second Init keeps the first file and its content. The named stores need a path and start
  // empty.
  Result Init(WStringView path = {});

  // At the end; the offset where the bytes went comes back.
  Result Append(ConstBytes data, int64_t* ps64Offset = nullptr);

  // At the offset, in place.
  Result WriteAt(int64_t s64Offset, ConstBytes data);

  // Up to the buffer's size from the offset; fewer at the end.
  Result Read(int64_t s64Offset, Bytes buffer, uint32_t& nRead);

  // Puts the bytes on the disk.
  Result Flush() { return m_spFile ? m_spFile->Flush() : kOk; }

  int64_t Size() const { return m_spFile ? m_spFile->GetSize() : 0; }
  bool IsInitialised() const { return static_cast<bool>(m_spFile); }

  // Also forgets the file; 0 when there is none.
  Result Close();

 protected:
  explicit CYmStore(YmFileKind kind) : m_kind(kind) {}

 private:
  const YmFileKind m_kind;
  YmFileRef m_spFile;
};

struct CAttDICMgr final : CYmStore {
  CAttDICMgr() : CYmStore(YmFileKind::Memory) {}
};
struct CExchNodeMgr final : CYmStore {
  CExchNodeMgr() : CYmStore(YmFileKind::Memory) {}
};
struct CAttDICMgrEx final : CYmStore {
  CAttDICMgrEx() : CYmStore(YmFileKind::Temp) {}
};
struct CExchNodeMgrEx final : CYmStore {
  CExchNodeMgrEx() : CYmStore(YmFileKind::Temp) {}
};

using StoreRef = CRefHolder<CYmStore>;

}  // namespace fenwock
