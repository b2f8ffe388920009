// The objects that rewrite one later image in place, each over a block manager of its own. The
// helper that drives them (UpdateHelper.h) decides what to write; these hold the image and its
// journals in the work folder, which recovery puts the image back by.
#pragma once

#include "Fenwock/FileImage/MergeState.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"

namespace fenwock {

// What both kinds share: the image and the saved tail of its trailer (".TIL").
class CFileFenwockUpdaterBase {
 public:
  explicit CFileFenwockUpdaterBase(const CFileMergeState& state)
      : m_state(state),
        m_manager(state.variant.nMagic, state.variant.nFormatVersion, state.variant.bAnyKind) {}
  ~CFileFenwockUpdaterBase() { Close(); }
  CFileFenwockUpdaterBase(const CFileFenwockUpdaterBase&) = delete;
  CFileFenwockUpdaterBase& operator=(const CFileFenwockUpdaterBase&) = delete;

  // For reading and writing, with the task's user, callback, quiet flag and split option; the
  // password only where the image's data is read.
  Result Open(const WString& path, bool bPassword);
  Result LoadBlocks() { return m_manager.LoadBlocks(true); }
  // The data length of the version's blocks.
  int64_t GetVersionSize(uint32_t nVersion);
  // The current block's header at offset 0, flushed: it has to be on the disk before the old files
  // step aside.
  Result WriteHeader();
  // Makes the ".TIL" of the image empty and writes the streams' descriptors and the last header
  // into it, flushed.
  Result WriteTilFile(uint32_t nImgNo);
  void DeleteTilFile();
  // The image and every journal file closed; journal paths forgotten, their files kept.
  void Close();

  CFbImageBlockManager& Manager() { return m_manager; }

 protected:
  const CFileMergeState& m_state;
  CFbImageBlockManager m_manager;
  CDataIdxChkMgrEx m_tail;
  WString m_tailPath;
};

// An image whose data moves: its table and file index are saved raw (".IEX", ".DIR"), and the
// table decoded (QX.INX) for the remapping, before anything of it changes.
class CFileFenwockSameListUpdater final : public CFileFenwockUpdaterBase {
 public:
  using CFileFenwockUpdaterBase::CFileFenwockUpdaterBase;
  ~CFileFenwockSameListUpdater() { CloseJournals(); }

  // All four journals of the image, whole and on the disk.
  Result WriteJournals(uint32_t nImgNo);
  CQxFileEx& IndexWorkFile() { return *m_index.File(); }
  CQxFileEx& DirJournal() { return *m_dir.File(); }
  // Until the image's status file exists nothing of it has changed, and its journals go again.
  void DeleteJournals();
  // The decoded table goes once it is back in the image. The raw journals stay until the work
  // folder goes: the file index may be written over before the update ends.
  void DeleteIndexWorkFile();
  void Close() {
    CloseJournals();
    CFileFenwockUpdaterBase::Close();
  }

 private:
  void CloseJournals();

  CFileInexMgrEx m_dir;
  CDataIdxChkMgrEx m_index;
  CDataIdxChkMgrEx m_indexJournal;
  WString m_indexPath, m_indexJournalPath, m_dirPath;
};

// An image whose data stays where it is: only its trailer and headers are written anew.
class CFileFenwockDiffrentListUpdater final : public CFileFenwockUpdaterBase {
 public:
  using CFileFenwockUpdaterBase::CFileFenwockUpdaterBase;
};

}  // namespace fenwock
