/*
 * Turns what an existing image says about itself into what a merge needs: the parameters of the
 * new image and the list of volume records. Heads and records are read straight from the image and
 * checked before use. The record list is also saved to a sealed work file, from which it can be
 * read back and checked again.
 */
#include "Fenwock/Database/DBImageParam.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "ExchangeBackup/ImageProc/YmFile.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {

Result GetDBImgKind(ImageKind kind, uint32_t& nKindIndex) {
  switch (kind) {
    case ImageKind::Exchange:
    // Both Exchange kinds share an index. An unsupported kind leaves nKindIndex untouched.
    case ImageKind::ExchangeAlt: nKindIndex = 0; return kOk;
    case ImageKind::Email: nKindIndex = 1; return kOk;
    case ImageKind::Android: nKindIndex = 2; return kOk;
    case ImageKind::Sql: nKindIndex = 3; return kOk;
    default: return ExchFail(Kind::NotSupported);
  }
}

Result CDBFenwockReadHelper::ReadImgHead(const WString& path) {
  YmFileRef spFile = CreateYmFile(YmFileKind::ReadOnly);
  if (!spFile) return ExchFail(Kind::General);
  QX_TRY(spFile->Open(path));
  _tagExchImgHead copy{};
  // The result is carried along instead of returned, so that the file is closed after a failure
  // too.
  Result result = spFile->ReadExact(0, WritableBytesOf(m_head));
  if (!Failed(result)) result = spFile->ReadExact(kExchHeadSize, WritableBytesOf(m_taskBlock));
  if (!Failed(result)) {
    result = spFile->ReadExact(-int64_t{kExchHeadSize}, WritableBytesOf(copy), SeekOrigin::End);
  }
  Ignore(spFile->Close());
  QX_TRY(result);
  // The last bytes of the file repeat the head, so a file that lost its end fails here. The
  // members are filled by then; BuildImageParam is for use after a success only.
  if (!HeadsMatch(m_head, copy)) return ExchFail(Kind::InvalidData);
  return kOk;
}

_tagExchImageParam CDBFenwockReadHelper::BuildImageParam(uint32_t nKindIndex,
                                                         const QX_FENWOCK_INFO_SAVE& task,
                                                         bool bFull, bool bDiffType) const {
  _tagExchImageParam param{};
  // A full merge wins over the differential flag: with both set the mode is 0. With neither, the
  // old image's type decides.
  param.nBackupMode = bFull ? 0 : bDiffType ? 2 : ModeOfImgType(m_head.nImgType);
  param.nCryptModel = m_head.nCryptLevel;
  param.nCompressLevel = m_head.nMethod;
  param.taskId = m_head.taskId;
  param.nVersion = m_head.nVersion;
  param.s64Stamp = m_head.s64Stamp;
  // Widened before the product: 4096 MB gives 4294967296, which 32 bits can't hold.
  param.nMaxImgFileSize = int64_t{task.param.nMaxImgFileSizeMB} * 0x100000;
  param.bInteractive = task.param.bQuiet == 0;
  param.nMediaType = task.param.szImgPath.View().starts_with(u"\\\\") ? 48 : 0;
  param.nKindIndex = nKindIndex;
  param.szTaskPath = m_taskBlock.szPath;
  param.u64TaskValue = m_taskBlock.u64TaskValue;
  param.szPassword = task.param.szImgPassword;
  param.szTaskName = m_taskBlock.szTaskName;
  param.szDescription = m_taskBlock.szDescription;
  static_cast<void>(param.szStoragePath.Assign(task.param.szImgPath.View().substr(
      0, std::min<size_t>(task.param.szImgPath.View().size(), kMaxPath - 1))));
  param.nMode = 1;
  return param;
}

Result ReadTailRecords(const WString& path, std::vector<_tagImgVolumeIndex>& records,
                       _tagExchImgHead* pHead) {
  YmFileRef spFile = CreateYmFile(YmFileKind::ReadOnly);
  if (!spFile) return ExchFail(Kind::General);
  QX_TRY(spFile->Open(path));
  const Result result = [&]() -> Result {
    _tagExchImgHead head{};
    QX_TRY(spFile->ReadExact(0, WritableBytesOf(head)));
    const int64_t s64Size = spFile->GetSize();
    // The volume number sizes the list below, so it is bounded before anything is allocated. The
    // tail must also fit behind the data start, or the offsets from the end would reach into the
    // head.
    if (!IsHeadSealed(head) || head.nVolumeNo >= (1u << 20) ||
        TailBlockFromEnd(head.nVolumeNo, head.nFormat) + kExchDataStart > s64Size) {
      return ExchFail(Kind::InvalidData);
    }
    records.assign(size_t{head.nVolumeNo} + 1, {});
    const Bytes bytes(reinterpret_cast<uint8_t*>(records.data()),
                      records.size() * sizeof(_tagImgVolumeIndex));
    // Volumes count from 0, so volume 3 carries four records. They end right before the head's
    // copy, hence the extra head size in the offset.
    QX_TRY(spFile->ReadExact(-static_cast<int64_t>(bytes.size()) - kExchHeadSize, bytes,
                             SeekOrigin::End));
    for (size_t i = 0; i < records.size(); ++i) {
      // Record i must name volume i, which rules out gaps and duplicates and lets a volume number
      // serve as an index.
      if (!IsRecordSealed(records[i]) || records[i].nVolumeNo != i)
        return ExchFail(Kind::InvalidData);
    }
    // Set only on success, while the records may be left filled after a failure.
    if (pHead) *pHead = head;
    return kOk;
  }();
  Ignore(spFile->Close());
  return result;
}

Result WriteVolumeIndexFile(const WString& newestPath) {
  std::vector<_tagImgVolumeIndex> records;
  QX_TRY(ReadTailRecords(newestPath, records));
  QX_TRY(ExchLogged(SaveWholeFile(
      WorkFilePath(kBlockRecordsName),
      {reinterpret_cast<const uint8_t*>(records.data()), records.size() * sizeof records[0]})));
  // The seal comes last, once the whole list has been saved.
  return ExchLogged(SealJournal(WorkFilePath(kBlockRecordsName)));
}

Result ReadVolumeIndexFile(std::vector<_tagImgVolumeIndex>& records) {
  QX_TRY(
      ExchLogged(CItemsFileT<_tagImgVolumeIndex>(WorkFilePath(kBlockRecordsName)).ReadEx(records)));
  for (const _tagImgVolumeIndex& record : records) {
    // Seals are checked again because these bytes come from the work file; unlike in
    // ReadTailRecords, the order of the volume numbers is not.
    if (!IsRecordSealed(record) || !IsInAddressSpace(record)) return ExchFail(Kind::InvalidData);
  }
  return kOk;
}

}  // namespace fenwock
