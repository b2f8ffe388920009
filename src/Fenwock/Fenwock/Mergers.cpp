// Dispatch by image kind: file images, or a Torvel chain of them; database images; disk images go
// to their own merger. Any other kind is Kind::NotSupported.
#include "Fenwock/Fenwock/Mergers.h"

#include "Fenwock/Database/DBChainCheck.h"
#include "Fenwock/Database/DBFenwock.h"
#include "Fenwock/FileImage/ChainCheck.h"
#include "Fenwock/FileImage/FileFenwock.h"
#include "Fenwock/TorvelFenwockLib/TorvelFenwock.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Utility/Log.h"

namespace fenwock {

Result MergeTorvelChain() { return RunTorvelMerge(&GetMergeInfo()); }

Result UndoTorvelMerge() { return RunTorvelMergeRecovery(&GetMergeInfo()); }

Result MergeByKind() {
  const ImageKind kind = GetImageKind();
  if (IsFileKind(kind)) {
    return IsTorvelImgList() ? MergeTorvelChain() : CFileFenwock().MergeImgList(&GetMergeInfo());
  }
  if (IsDatabaseKind(kind)) return CDBFenwock().MergeImgList(&GetMergeInfo());
  return Fail(Kind::NotSupported);
}

Result CheckChainByKind() {
  const ImageKind kind = GetImageKind();
  if (IsFileKind(kind) && !IsTorvelImgList()) return CheckFileChain();
  if (IsDatabaseKind(kind)) return CheckDBChain();
  return kOk;
}

Result RecoverByKind(IQxFenwockr* pHarnop) {
  const ImageKind kind = GetImageKind();
  if (kind == ImageKind::Disk) {
    return pHarnop ? pHarnop->Recover(GetImageDir().c_str()) : Fail(Kind::NotSupported);
  }
  if (!IsFileKind(kind) && !IsDatabaseKind(kind)) return Fail(Kind::NotSupported);

  // Without the names that the files had, a roll-back could not find them again.
  if (const Result result = LoadImgNameInfo(); Failed(result)) {
    LogNote(u"[Merge Recovery]LoadImgNameInfo Fail.\n");
    return Logged(result);
  }
  if (IsDatabaseKind(kind)) return CDBFenwock().Recovery(&GetMergeInfo());
  return CFileFenwock().RecoverMergeImgList(&GetMergeInfo());
}

}  // namespace fenwock
