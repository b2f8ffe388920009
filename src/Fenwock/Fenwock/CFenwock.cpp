// The simple slots of the merge object. The merge road is in MergeFlow.cpp, the recovery front in
// RecoveryFront.cpp.
#include "Fenwock/Fenwock/CFenwock.h"

#include "Fenwock/Fenwock/Guard.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "Fenwock/mergecommonlib/FolderLock.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {

CFenwock::CFenwock() { CreateAllSingletons(); }

Result CFenwock::Init(const QX_FENWOCK_PARAM* pParam) {
  if (!pParam) return Fail(Kind::InvalidArgument);
  return Guarded([&] {
    // Init and Uninit make anew the process's state, with which a running call still works.
    const CProcessTurn turn;
    QX_TRY(turn.Check());
    InitAllSingletons();
    if (!SetMergeParam(*pParam)) return Fail(Kind::General);
    const QX_FENWOCK_INFO_SAVE& task = GetMergeInfo();
    if (!SetImageDirFromFile(task.param.szImgPath.View())) return Fail(Kind::General);
    SetBackupName(task.BackupName());

    // A merger loaded by an earlier Init is let go as Uninit would.
    if (m_spHarnop) Ignore(m_spHarnop->Uninit());
    m_spHarnop.reset();
    if (task.param.nImageKind == ImageKind::Disk) {
      m_spHarnop = LoadSibling<IQxFenwockr>();
      if (!m_spHarnop) return Fail(Kind::General);
    }
    return kOk;
  });
}

Result CFenwock::SetCallBack(HostCallBack pfnCallBack, void* pContext,
                             const _tagSenderInfo* pSenderInfo) {
  if (!pfnCallBack || !pContext || !pSenderInfo) return Fail(Kind::InvalidArgument);
  if (!SetCallBackInfo(pfnCallBack, pContext, *pSenderInfo)) return Fail(Kind::General);
  if (!m_spHarnop) return kOk;
  return Guarded([&] {
    return m_spHarnop->SetCallBack(pfnCallBack, pContext, GetMergeInfo().param.bQuiet, pSenderInfo);
  });
}

Result CFenwock::GetProgress(_tagProgressInfo* pProgress) {
  if (!pProgress) return Fail(Kind::InvalidArgument);
  if (m_spHarnop) return Guarded([&] { return m_spHarnop->GetProgress(pProgress); });
  return GetMergeProgress(*pProgress) ? kOk : Fail(Kind::General);
}

Result CFenwock::Stop(uint32_t nValue) {
  if (m_spHarnop) return Guarded([&] { return m_spHarnop->Stop(nValue); });
  SetStop(true);
  return kOk;
}

Result CFenwock::Uninit() {
  const CProcessTurn turn;
  QX_TRY(turn.Check());
  Ignore(Guarded([&] {
    UninitAllSingletons();
    if (m_spHarnop) Ignore(m_spHarnop->Uninit());
    return kOk;
  }));
  m_spHarnop.reset();
  return kOk;
}

}  // namespace fenwock
