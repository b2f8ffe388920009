/*
 * Opens an old image in the order its parts depend on each other and sums over the volume list
 * that this yields. The tail block supplies the entries by which dictionary and node information
 * are loaded, so an open must succeed before either load. The sums and offsets come from the
 * records alone and read no file.
 */
#include "Fenwock/Database/DBReaderBase.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"

namespace fenwock {
namespace {

template <typename Pick>
int64_t SumUsed(const std::vector<VolumeRef>& volumes, Pick pick) {
  int64_t s64Sum = 0;
  for (const VolumeRef& volume : volumes) {
    if (pick(volume->record)) s64Sum += volume->record.s64Used;
  }
  return s64Sum;
}

// If several volumes carry the number, the first in list order wins.
const _tagImgVolumeIndex* FirstWithFileNo(const std::vector<VolumeRef>& volumes, uint32_t nFileNo) {
  for (const VolumeRef& volume : volumes) {
    if (volume->record.nFileNo == nFileNo) return &volume->record;
  }
  return nullptr;
}

}  // namespace

Result CDBFenwockReaderBase::OpenNoAttDic(const _tagExchImageParam& param) {
  // Dropped before anything can fail, so that a reader used again does not keep the dictionary of
  // the image it had open before.
  m_spAttDic.Release();
  QX_TRY(SetParam(param));
  QX_TRY(ReadImageIndex());
  QX_TRY(SetDataFactoryParam());
  QX_TRY(ReadTailBlock());
  if (LastHead().nFormat == kExchFormatNodeOnly) return ExchFail(Kind::NotSupported);
  return kOk;
}

Result CDBFenwockReaderBase::OpenWithAttDic(const _tagExchImageParam& param) {
  QX_TRY(OpenNoAttDic(param));
  return LoadAttDIC(TailBlock().dictionary, m_spAttDic);
}

Result CDBFenwockReaderBase::LoadNodeAndAttDic(StoreRef& node, StoreRef& dictionary) {
  QX_TRY(LoadAttDIC(TailBlock().dictionary, dictionary));
  return LoadNodeInfo(TailBlock().node, node);
}

int64_t CDBFenwockReaderBase::GetImgEndOffset(uint32_t nFileNo) const {
  const _tagImgVolumeIndex* pRecord = FirstWithFileNo(Volumes(), nFileNo);
  // An unknown number also gives 0, so callers cannot tell it from a volume that really ends
  // there.
  return pRecord ? pRecord->End() : 0;
}

int64_t CDBFenwockReaderBase::GetImgStartOffset(uint32_t nFileNo) const {
  const _tagImgVolumeIndex* pRecord = FirstWithFileNo(Volumes(), nFileNo);
  return pRecord ? pRecord->s64StartOffset : 0;
}

int64_t CDBFenwockReaderBase::GetVersionRangeSize(uint32_t nFirstVersion,
                                                  uint32_t nLastVersion) const {
  return SumUsed(Volumes(), [&](const _tagImgVolumeIndex& record) {
    // Versions 2 to 4 take in the volumes of 2, 3 and 4; a first version above the last gives 0.
    return record.nVersion >= nFirstVersion && record.nVersion <= nLastVersion;
  });
}

int64_t CDBFenwockReaderBase::GetFullSize() const {
  return SumUsed(Volumes(), [](const _tagImgVolumeIndex& record) {
    return ModeOfImgType(record.nImgType) == 0;
  });
}

int64_t CDBFenwockReaderBase::GetTotalSize() const {
  return SumUsed(Volumes(), [](const _tagImgVolumeIndex&) { return true; });
}

}  // namespace fenwock
