// Writes a run of volume files by the placement rule: each piece whole into one volume, and a
// piece that does not fit into the room left goes after the head and task block of the next one.
// The run may begin inside an existing volume (an image whose tail area is rewritten in place) and
// goes on through the image's later volumes; past the last one it appends new files, which are
// named by the naming service and listed as new image files before they are created.
//
// Invariants: a volume that the run leaves is padded to the 4 KiB grid, and its used length counts
// neither the padding nor the tail; a volume that the run enters starts where the one before it
// ends; a file is flushed before the run lets go of it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "ExchangeBackup/ImageProc/YmFile.h"

namespace fenwock {

struct VolumeSlot {
  _tagExchImgHead head{};       // as it will be; its start is fixed when the run enters it
  _tagImgVolumeIndex record{};  // likewise
  WString path;
  bool bExisting = false;
};

class CYmExchImgVolMgrMerge {
 public:
  // A run of new files only, or one that an existing image's volumes were given to.
  enum class State : uint32_t { Update = 4, New = 5 };

  // Makes the head and record of the volume after the given one (null for the first).
  using NextSlot = std::function<Result(const VolumeSlot* pPrevious, VolumeSlot& slot)>;

  // Without a storage client the first read or write failure of a volume file is final; with one
  // the storage is asked whether to try again.
  CYmExchImgVolMgrMerge(int64_t s64SizeLimit, const _tagExchTaskBlock& taskBlock, NextSlot nextSlot,
                        const CStorageClient* pStorage = nullptr);
  CYmExchImgVolMgrMerge(const CYmExchImgVolMgrMerge&) = delete;
  CYmExchImgVolMgrMerge& operator=(const CYmExchImgVolMgrMerge&) = delete;
  ~CYmExchImgVolMgrMerge();

  // An existing volume of the image, in order; the first one given is where the run begins, at
  // the position. Only an update run begins anywhere but at a new file's start.
  void AddExisting(VolumeSlot slot);
  Result BeginAt(int64_t s64Position);

  // The logical offset where n bytes go, moving on to another volume when they do not fit.
  Result GetNextVolume(int64_t s64Length, int64_t& s64Offset);
  Result WriteData(ConstBytes data, int64_t* ps64Offset = nullptr);
  // Readies the volume for data of nLength bytes, as WriteData would, moving on when they do not
  // fit; then where those bytes, and data that follow them in that volume, may be put for
  // WriteData to take them uncopied (see CYmFile::FreeCache). Nothing for an existing volume,
  // which is written in place.
  Result PrepareData(size_t nLength, std::optional<Bytes>& place);

  // A tail too large for any volume of the size limit may make its volume as large as this, the
  // storage's own limit, and so may the tail of an existing volume that is larger than the size
  // limit already; without it such a tail goes elsewhere or fails.
  void SetTailLimit(int64_t s64StorageLimit) {
    m_s64TailCapacity = RoundDownToGrid(s64StorageLimit);
  }

  // Goes on to the last existing volume, or a new one, so that a tail with this many records of
  // other volumes fits; the slots' own records come on top. Kind::NoRoom for a tail that fits no
  // volume.
  Result MakeRoomForTail(size_t nOtherRecords);

  // Writes padding, the tail block, the records and the head copy into the current volume, cuts the
  // file there, and writes every existing volume's head at its start. The records have to include
  // those of the slots, as Slots() gives them now.
  Result WriteImgTail(const _tagExchTailBlock& tail,
                      const std::vector<_tagImgVolumeIndex>& records);

  const std::vector<VolumeSlot>& Slots() const { return m_slots; }
  State GetState() const { return m_state; }
  int64_t Capacity() const { return m_s64Capacity; }

 private:
  VolumeSlot& Current() { return m_slots[m_nCurrent]; }
  Result Enter(size_t nIndex);
  Result Leave();
  // Cuts an existing file where the run stopped, and flushes and closes the file.
  Result CloseCurrent();
  Result AppendSlot();
  Result WriteRaw(ConstBytes data);
  bool TailFits(int64_t s64Position, size_t nOtherRecords) const;

  const int64_t m_s64Capacity;
  int64_t m_s64TailCapacity = 0;
  const _tagExchTaskBlock m_taskBlock;
  const NextSlot m_nextSlot;
  const CStorageClient* const m_pStorage;
  std::vector<VolumeSlot> m_slots;
  State m_state = State::New;
  size_t m_nCurrent = SIZE_MAX;
  YmFileRef m_spFile;  // of the current volume
  int64_t m_s64Position = 0;
};

}  // namespace fenwock
