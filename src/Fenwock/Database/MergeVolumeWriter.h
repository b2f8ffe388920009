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

class CMergeVolumeWriter {
 public:
  // Makes the head and record of the volume after the given one (null for the first).
  using NextSlot = std::function<Result(const VolumeSlot* pPrevious, VolumeSlot& slot)>;

  // Without a storage client the first read or write failure of a volume file is final; with one
  // the storage is asked whether to try again.
  CMergeVolumeWriter(int64_t s64SizeLimit, const _tagExchTaskBlock& taskBlock, NextSlot nextSlot,
                     const CStorageClient* pStorage = nullptr);
  CMergeVolumeWriter(const CMergeVolumeWriter&) = delete;
  CMergeVolumeWriter& operator=(const CMergeVolumeWriter&) = delete;
  ~CMergeVolumeWriter();

  // An existing volume of the image, in order; the first one given is where the run begins, at
  // the position.
  void AddExisting(VolumeSlot slot);
  Result BeginAt(int64_t s64Position);

  // The logical offset where n bytes go, moving on to another volume when they do not fit.
  Result Reserve(int64_t s64Length, int64_t& s64Offset);
  Result Put(ConstBytes data, int64_t* ps64Offset = nullptr);

  // Goes on to the last existing volume, or a new one, so that a tail with this many records of
  // other volumes fits; the slots' own records come on top. Returns the slots' count.
  Result MakeRoomForTail(size_t nOtherRecords);

  // Writes padding, the tail block, the records and the head copy into the current volume, cuts the
  // file there, and writes every existing volume's head at its start. The records have to include
  // those of the slots, as Slots() gives them now.
  Result WriteTail(const _tagExchTailBlock& tail, const std::vector<_tagImgVolumeIndex>& records);

  const std::vector<VolumeSlot>& Slots() const { return m_slots; }
  int64_t Capacity() const { return m_s64Capacity; }

 private:
  VolumeSlot& Current() { return m_slots[m_nCurrent]; }
  Result Enter(size_t nIndex);
  Result Leave();
  Result AppendSlot();
  Result WriteRaw(ConstBytes data);

  const int64_t m_s64Capacity;
  const _tagExchTaskBlock m_taskBlock;
  const NextSlot m_nextSlot;
  const CStorageClient* const m_pStorage;
  std::vector<VolumeSlot> m_slots;
  size_t m_nCurrent = SIZE_MAX;
  YmFileRef m_spFile;  // of the current volume
  int64_t m_s64Position = 0;
};

}  // namespace fenwock
