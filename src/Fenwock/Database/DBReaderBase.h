// An old image of the chain as the database merge reads it: the library's volume manager opened on
// the last file of a version, with the sums over its volume list that the merge places the new
// image by. Sizes are used lengths in the logical address space; a file number that no volume
// carries gives 0.
#pragma once

#include "ExchangeBackup/ImageProc/ExchImageVolumeMgr.h"

namespace fenwock {

class CDBFenwockReaderBase : public CExchImageVolumeMgr {
 public:
  // Opens the file at the parameters' storage path up to its tail block. Kind::NotSupported for an
  // image of the older layout that keeps its node information only: it has no dictionary to merge
  // by, and no room for the one that a rebuilt chain would need.
  Result OpenNoAttDic(const _tagExchImageParam& param);

  // The same, with the version's dictionary loaded into AttDic().
  Result OpenWithAttDic(const _tagExchImageParam& param);

  // The version's node information and dictionary into the caller's holders.
  Result LoadNodeAndAttDic(StoreRef& node, StoreRef& dictionary);

  CYmStore* AttDic() const { return m_spAttDic.Get(); }

  // The first volume with this file number: where it ends, and where it starts.
  int64_t GetImgEndOffset(uint32_t nFileNo) const;
  int64_t GetImgStartOffset(uint32_t nFileNo) const;

  // The volumes of the versions from a to b, both included.
  int64_t GetVersionRangeSize(uint32_t nFirstVersion, uint32_t nLastVersion) const;

  // The volumes of full versions, and all volumes.
  int64_t GetFullSize() const;
  int64_t GetTotalSize() const;

 private:
  StoreRef m_spAttDic;
};

}  // namespace fenwock
