// What the database merge knows before it opens an image: the head and task block of the newest
// file of the merged range, the parameters every reader and writer is opened with, and the saved
// records of the chain in the work folder, from which a roll-back learns where each volume lay.
#pragma once

#include <vector>

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"

namespace fenwock {

// 0 Exchange, 1 e-mail, 2 Android, 3 SQL; Kind::NotSupported for any other kind.
Result GetDBImgKind(ImageKind kind, uint32_t& nKindIndex);

class CDBFenwockReadHelper {
 public:
  // Reads the head, the task block and the head copy at the end; Kind::InvalidData unless the two
  // heads agree in all but their checksum field.
  Result ReadImgHead(const WString& path);

  // The record for a reader or writer of the merge; the size limit is in bytes.
  _tagExchImageParam BuildImageParam(uint32_t nKindIndex, const QX_FENWOCK_INFO_SAVE& task,
                                     bool bFull, bool bDiffType) const;

  const _tagExchImgHead& Head() const { return m_head; }
  const _tagExchTaskBlock& TaskBlock() const { return m_taskBlock; }

 private:
  _tagExchImgHead m_head{};
  _tagExchTaskBlock m_taskBlock{};
};

// The records at the end of a last volume file, checked; Kind::InvalidData for damage.
Result ReadTailRecords(const WString& path, std::vector<_tagImgVolumeIndex>& records,
                       _tagExchImgHead* pHead = nullptr);

// QX.B: the records of the chain's newest file, byte for byte. Made anew, and on the disk when this
// succeeds; after a failure no part of it is left.
Result WriteVolumeIndexFile(const WString& newestPath);
Result ReadVolumeIndexFile(std::vector<_tagImgVolumeIndex>& records);

}  // namespace fenwock
