// Where each operation of the boundary interfaces sits in its object's function table. A host or a
// sibling built by another compiler calls by these numbers alone, so they are checked against the
// compiled layout here, and against the layout of the Windows compilers by
// scripts/check-msvc-layout, which reads the same table below.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Interfaces/Brondel.h"
#include "Interfaces/Drevin.h"
#include "Interfaces/Fenwock.h"
#include "Interfaces/Harnop.h"
#include "Interfaces/ImgReaders.h"
#include "Interfaces/Kalmuth.h"
#include "Interfaces/Quintar.h"
#include "Interfaces/Talvesk.h"
#include "Interfaces/Tessik.h"
#include "Interfaces/Torvel.h"
#include "Interfaces/Wextal.h"

namespace fenwock {
namespace {

constexpr size_t kNotVirtual = ~size_t{0};

// Both GCC targets follow the same C++ ABI for member pointers: a pointer to a virtual operation
// holds one more than the byte offset of its slot, and is odd therefore; any other is a code
// address.
template <class Member>
size_t SlotOf(Member member) {
  struct {
    uintptr_t nPointer;
    ptrdiff_t nAdjustment;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  if (raw.nPointer % 2 == 0) return kNotVirtual;
  return (raw.nPointer - 1) / sizeof(void*);
}

struct SlotCase {
  const char* szInterface;
  const char* szOperation;
  size_t nExpected;
  size_t nCompiled;
};

// One row per operation: interface, operation, slot. Every interface of the suite's objects shares
// the first four.
#define QX_SLOT(Interface, Operation, nSlot) \
  { #Interface, #Operation, nSlot, SlotOf(&Interface::Operation) }

const SlotCase kSlots[] = {
    QX_SLOT(IQXCommon, Release, 0),
    QX_SLOT(IQXCommon, AddRef, 1),
    QX_SLOT(IQXCommon, QueryInterface, 2),
    QX_SLOT(IQXCommon, DeletingDestructor, 3),
    QX_SLOT(IQxCreator, GetClassId, 4),
    QX_SLOT(CQxBaseCreator<IFenwock>, CreateInstance, 5),
    QX_SLOT(IFenwock, Release, 0),
    QX_SLOT(IFenwock, AddRef, 1),
    QX_SLOT(IFenwock, QueryInterface, 2),
    QX_SLOT(IFenwock, Init, 4),
    QX_SLOT(IFenwock, SetCallBack, 5),
    QX_SLOT(IFenwock, GetProgress, 6),
    QX_SLOT(IFenwock, MergeImgList, 7),
    QX_SLOT(IFenwock, MergeByVersion, 8),
    QX_SLOT(IFenwock, IsNeedRecovery, 9),
    QX_SLOT(IFenwock, Recovery, 10),
    QX_SLOT(IFenwock, Stop, 11),
    QX_SLOT(IFenwock, Uninit, 12),
    QX_SLOT(ILog, Log, 6),
    QX_SLOT(ITessik, Open, 4),
    QX_SLOT(ITessik, Close, 5),
    QX_SLOT(ITessik, Write, 6),
    QX_SLOT(IQxFenwockr, Merge, 4),
    QX_SLOT(IQxFenwockr, Uninit, 5),
    QX_SLOT(IQxFenwockr, SetCallBack, 6),
    QX_SLOT(IQxFenwockr, GetProgress, 7),
    QX_SLOT(IQxFenwockr, Stop, 8),
    QX_SLOT(IQxFenwockr, CompleteMerge, 9),
    QX_SLOT(IQxFenwockr, Recover, 10),
    QX_SLOT(IQuintar, IsTapePath, 4),
    QX_SLOT(IBrondel, SetMessageCallBack, 5),
    QX_SLOT(IBrondel, GetStorageCallBack, 6),
    QX_SLOT(IBrondel, PrepareImgFile, 7),
    QX_SLOT(IBrondel, GetImgList, 24),
    QX_SLOT(IDrevin, BeginSession, 4),
    QX_SLOT(IDrevin, EndSession, 5),
    QX_SLOT(IDrevin, GetNewImgName, 6),
    QX_SLOT(IDrevin, NextImgFileName, 8),
    QX_SLOT(IDrevin, GetRenamedImgFileName, 9),
    QX_SLOT(IImgReader, Open, 4),
    QX_SLOT(IImgReader, GetImgInfo, 5),
    QX_SLOT(IImgReader, Close, 6),
    QX_SLOT(IGlemtor, Close, 6),
    QX_SLOT(IFileImgInfo, Close, 6),
    QX_SLOT(IDiskImgInfo, Close, 6),
    QX_SLOT(IWendarInfo, Close, 6),
    QX_SLOT(IEmailImageInfo, Close, 6),
    QX_SLOT(ISqlImgInfo, Close, 6),
    QX_SLOT(IZolbinInfo, Close, 6),
    QX_SLOT(IKalmuth, Release, 0),
    QX_SLOT(IKalmuth, Open, 4),
    QX_SLOT(IKalmuthFile, Release, 0),
    QX_SLOT(IKalmuthFile, Read, 2),
    QX_SLOT(IKalmuthFile, Write, 4),
    QX_SLOT(IKalmuthFile, Seek, 5),
    QX_SLOT(IKalmuthFile, GetSize, 6),
    QX_SLOT(IKalmuthFile, Flush, 7),
    QX_SLOT(IKalmuthFile, SetEnd, 10),
    QX_SLOT(IQxFile, Release, 0),
    QX_SLOT(IQxFile, AddRef, 1),
    QX_SLOT(IQxFile, Open, 4),
    QX_SLOT(IQxFile, Close, 5),
    QX_SLOT(IQxFile, Write, 9),
    QX_SLOT(IBackupStorage, Release, 0),
    QX_SLOT(IBackupStorage, AddRef, 1),
    QX_SLOT(IBackupStorage, OpenFolder, 2),
    QX_SLOT(IBackupStorage, OpenFile, 3),
    QX_SLOT(IBackupStream, Release, 0),
    QX_SLOT(IBackupStream, ReadAt, 1),
    QX_SLOT(IYmHobrin, AddRef, 0),
    QX_SLOT(IYmHobrin, Release, 1),
    QX_SLOT(IYmHobrin, OpenImage, 2),
    QX_SLOT(IYmHobrin, CloseImage, 3),
    QX_SLOT(IYmHobrin, FindFirst, 4),
    QX_SLOT(IYmHobrin, FindFirstChild, 5),
    QX_SLOT(IYmHobrin, FindNext, 6),
    QX_SLOT(IYmHobrin, FindClose, 7),
    QX_SLOT(IYmHobrin, OpenItem, 8),
    QX_SLOT(IYmHobrin, CloseItem, 9),
    QX_SLOT(IYmHobrin, OpenStream, 10),
    QX_SLOT(IYmHobrin, ReadStream, 11),
    QX_SLOT(IYmHobrin, CloseStream, 12),
};

#undef QX_SLOT

TEST(InterfaceLayoutTest, EveryOperationSitsInItsSlot) {
  for (const SlotCase& slot : kSlots) {
    EXPECT_EQ(slot.nCompiled, slot.nExpected) << slot.szInterface << "::" << slot.szOperation;
  }
}

// Objects end through Release alone: their library frees them with its own allocator. GCC warns
// of the delete even where it is refused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
template <class I>
concept Deletable = requires(I* pInterface) {
  delete pInterface;
};
#pragma GCC diagnostic pop

TEST(InterfaceLayoutTest, NoInterfaceCanBeDeleted) {
  static_assert(Deletable<_tagSenderInfo>, "a plain record can be");
  static_assert(!Deletable<IQXCommon> && !Deletable<IQxCreator> &&
                !Deletable<CQxBaseCreator<IFenwock>>);
  static_assert(!Deletable<IFenwock> && !Deletable<ILog> && !Deletable<ITessik> &&
                !Deletable<IQxFenwockr> && !Deletable<IQuintar> && !Deletable<IBrondel> &&
                !Deletable<IDrevin> && !Deletable<IGlemtor> && !Deletable<IKalmuth> &&
                !Deletable<IKalmuthFile> && !Deletable<IQxFile> && !Deletable<IBackupStorage> &&
                !Deletable<IBackupStream> && !Deletable<IYmHobrin>);
}

}  // namespace
}  // namespace fenwock
