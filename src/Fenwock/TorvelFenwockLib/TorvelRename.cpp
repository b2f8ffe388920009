// The newest version, now self-contained, takes its new name and a header that says what it has
// become: its kind follows the merge type, and it takes over two values of the oldest version of
// the chain. Both copies of the header change alike, each sealed with its own checksum, and are on
// the disk, together with everything that the consolidation made, before this step succeeds. A
// failure puts back both header copies and the old names; so does a recovery after a crash, from
// the record of both written before the rename.

#include <cstring>

#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"
#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Fenwock/TorvelFenwockLib/TorvelMoves.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "Fenwock/mergecommonlib/InPlaceChanges.h"
#include "Include/NetPathAccess.h"
#include "Platform/Text.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr int64_t kHeaderSize = sizeof(_tagTorvelImageHeader);

Result ReadHeaderAt(platform::File& file, int64_t s64Offset, SeekOrigin origin,
                    _tagTorvelImageHeader& header, Where where = Where::Here()) {
  if (!file.Seek(s64Offset, origin)) return FailWithLastError(Kind::SeekFailed, where);
  const std::optional<size_t> nRead = file.Read(WritableBytesOf(header));
  if (nRead != sizeof(header)) return FailWithLastError(Kind::ReadFailed, where);
  if (!IsTorvelHeaderSealed(header)) return FailWithLastError(Kind::InvalidData, where);
  return kOk;
}

Result WriteHeaderAt(platform::File& file, int64_t s64Offset, SeekOrigin origin,
                     const _tagTorvelImageHeader& header, Where where = Where::Here()) {
  if (!file.Seek(s64Offset, origin)) return FailWithLastError(Kind::SeekFailed, where);
  if (!file.Write(BytesOf(header))) return FailWithLastError(Kind::WriteFailed, where);
  return kOk;
}

Result ReadHeaderCopies(platform::File& file, TorvelHeaderPair& copies) {
  QX_TRY(ReadHeaderAt(file, 0, SeekOrigin::Begin, copies.header));
  return ReadHeaderAt(file, -kHeaderSize, SeekOrigin::End, copies.trailer);
}

Result WriteHeaderCopies(platform::File& file, const TorvelHeaderPair& copies) {
  QX_TRY(WriteHeaderAt(file, 0, SeekOrigin::Begin, copies.header));
  QX_TRY(WriteHeaderAt(file, -kHeaderSize, SeekOrigin::End, copies.trailer));
  if (!file.Flush()) return FailWithLastError(Kind::WriteFailed);
  return kOk;
}

void PatchHeader(_tagTorvelImageHeader& header, MergeType type,
                 const _tagTorvelImageHeader& oldest) {
  const uint32_t nOtherFlags = header.nFlags & ~_tagTorvelImageHeader::kKindMask;
  if (type == MergeType::Full) header.nFlags = nOtherFlags | _tagTorvelImageHeader::kKindFull;
  if (type == MergeType::Differential) {
    header.nFlags = nOtherFlags | _tagTorvelImageHeader::kKindDifferential;
  }
  header.u64ChainOrigin1 = oldest.u64ChainOrigin1;
  header.u64ChainOrigin2 = oldest.u64ChainOrigin2;
  SealTorvelHeader(header);
}

}  // namespace

Result CTorvelFenwock::RenameNewestImage() {
  if (m_vecChainImages.empty()) return kOk;
  const WString& oldFile = m_vecChainImages[0];
  if (oldFile.size() <= kExtensionLength) return FailWithLastError(Kind::NotAnImage);

  WString newName;
  QX_TRY(LoggedWithLastError(GetNewImgName(newName)));
  TorvelNewestRename rename{oldFile, DirHelper::AddLongPathPrefix(newName), {}, {}};
  QX_TRY(ReadPatchedHeaders(rename));
  // A process that dies from here on leaves the names and the header copies to a recovery.
  QX_TRY(LoggedWithLastError(Record().RecordNewestRename(rename)));
  const MovedImage image = MovedImageOf(rename.oldFile, rename.newFile);
  const Result result = MoveAndPatchNewest(image, rename);
  if (Failed(result)) Ignore(PutBackImage(image));
  return result;
}

// Both header copies of the newest version as they are, and as the patch makes them.
Result CTorvelFenwock::ReadPatchedHeaders(TorvelNewestRename& rename) const {
  _tagTorvelImageHeader oldest{};
  {
    platform::File file = NETPATHACCESS::CreateFile(m_vecChainImages.back(), {});
    if (!file) return FailWithLastError(Kind::OpenFailed);
    QX_TRY(ReadHeaderAt(file, 0, SeekOrigin::Begin, oldest));
  }
  platform::File file = NETPATHACCESS::CreateFile(rename.oldFile, {});
  if (!file) return FailWithLastError(Kind::OpenFailed);
  QX_TRY(ReadHeaderCopies(file, rename.original));
  rename.patched = rename.original;
  PatchHeader(rename.patched.header, Run().nMergeType, oldest);
  PatchHeader(rename.patched.trailer, Run().nMergeType, oldest);
  return kOk;
}

// The new name never takes the place of another image.
Result CTorvelFenwock::MoveAndPatchNewest(const MovedImage& image,
                                          const TorvelNewestRename& rename) {
  const bool bSameName = platform::EqualsNoCase(DirHelper::StripLongPathPrefix(image.oldFile),
                                                DirHelper::StripLongPathPrefix(image.newFile));
  if (!bSameName) {
    if (!NETPATHACCESS::MoveFileEx(image.oldFile, image.newFile, platform::Replace::No)) {
      return FailWithLastError(Kind::DeleteDenied);
    }
    if (Failed(DirHelper::MoveFileWithFallback(image.oldFolder, image.newFolder))) {
      return FailWithLastError(Kind::DeleteDenied);
    }
  }
  return PatchNewestHeaders(rename);
}

Result CTorvelFenwock::PatchNewestHeaders(const TorvelNewestRename& rename) {
  // The check before the merge is long past: the file may have gained another name since.
  QX_TRY(CheckChangeableInPlace(rename.newFile));
  platform::File file =
      NETPATHACCESS::CreateFile(rename.newFile, {.access = platform::Access::ReadWrite});
  if (!file) return FailWithLastError(Kind::OpenFailed);
  TorvelHeaderPair now{};
  QX_TRY(ReadHeaderCopies(file, now));
  if (now != rename.original) return FailWithLastError(Kind::InvalidData);

  const Result result = WriteHeaderCopies(file, rename.patched);
  if (Failed(result)) Ignore(LoggedWithLastError(WriteHeaderCopies(file, rename.original)));
  return result;
}

// The newest version as it was before its rename, from any point of it: the header copies that
// the patch may have written, then its names. Each copy must be one of the two that the record
// knows: anything else was written by another hand, and is left as it is.
Result CTorvelFenwock::RestoreNewest(const TorvelNewestRename& rename) {
  const MovedImage image = MovedImageOf(rename.oldFile, rename.newFile);
  const Presence atHome = Probe(image.oldFile);
  if (atHome == Presence::Unknown) return FailWithLastError(Kind::OpenFailed);
  const WString& current = atHome == Presence::Present ? image.oldFile : image.newFile;
  {
    platform::File file =
        NETPATHACCESS::CreateFile(current, {.access = platform::Access::ReadWrite});
    if (!file) return FailWithLastError(Kind::OpenFailed);
    TorvelHeaderPair now{};
    QX_TRY(ReadHeaderCopies(file, now));
    const auto known = [](const _tagTorvelImageHeader& copy, const _tagTorvelImageHeader& original,
                          const _tagTorvelImageHeader& patched) {
      return std::memcmp(&copy, &original, sizeof copy) == 0 ||
             std::memcmp(&copy, &patched, sizeof copy) == 0;
    };
    if (!known(now.header, rename.original.header, rename.patched.header) ||
        !known(now.trailer, rename.original.trailer, rename.patched.trailer)) {
      LogFailure(u"[Merge Recovery]%s holds a header that the merge did not write.\n", current);
      return Fail(Kind::InvalidData);
    }
    if (now != rename.original) QX_TRY(WriteHeaderCopies(file, rename.original));
  }
  return PutBackImage(image);
}

}  // namespace fenwock
