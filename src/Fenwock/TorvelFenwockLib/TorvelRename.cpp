// The newest version, now self-contained, takes its new name and a header that says what it has
// become: its kind follows the merge type, and it takes over two values of the oldest version of
// the chain. Both copies of the header change alike, each sealed with its own checksum, and are on
// the disk, together with everything that the consolidation made, before this step succeeds. A
// failure puts back both header copies and the old names.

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

struct HeaderCopies {
  _tagTorvelImageHeader header;
  _tagTorvelImageHeader trailer;
};

Result WriteHeaderCopies(platform::File& file, const HeaderCopies& copies) {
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
  const WString newFile = DirHelper::AddLongPathPrefix(newName);
  const MovedImage image{oldFile, newFile, DataDirOf(oldFile), DataDirOf(newFile)};
  const Result result = MoveAndPatchNewest(image);
  if (Failed(result)) PutBackImage(image);
  return result;
}

// The new name never takes the place of another image.
Result CTorvelFenwock::MoveAndPatchNewest(const MovedImage& image) {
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
  return PatchNewestHeaders(image.newFile);
}

Result CTorvelFenwock::PatchNewestHeaders(const WString& newFile) {
  _tagTorvelImageHeader oldest{};
  {
    platform::File file = NETPATHACCESS::CreateFile(m_vecChainImages.back(), {});
    if (!file) return FailWithLastError(Kind::OpenFailed);
    QX_TRY(ReadHeaderAt(file, 0, SeekOrigin::Begin, oldest));
  }

  // The check before the merge is long past: the file may have gained another name since.
  QX_TRY(CheckChangeableInPlace(newFile));
  platform::File file = NETPATHACCESS::CreateFile(newFile, {.access = platform::Access::ReadWrite});
  if (!file) return FailWithLastError(Kind::OpenFailed);
  HeaderCopies original{};
  QX_TRY(ReadHeaderAt(file, 0, SeekOrigin::Begin, original.header));
  QX_TRY(ReadHeaderAt(file, -kHeaderSize, SeekOrigin::End, original.trailer));

  HeaderCopies patched = original;
  PatchHeader(patched.header, Run().nMergeType, oldest);
  PatchHeader(patched.trailer, Run().nMergeType, oldest);
  const Result result = WriteHeaderCopies(file, patched);
  if (Failed(result)) Ignore(LoggedWithLastError(WriteHeaderCopies(file, original)));
  return result;
}

}  // namespace fenwock
