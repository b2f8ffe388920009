/*
 * Replaces a file's whole content, and opens a record file while working out how many records it
 * holds, leaving the reading to the caller.
 */
#include "Fenwock/mergecommonlib/ItemsFile.h"

namespace fenwock {

using platform::Access;
using platform::Disposition;
using platform::Share;

Result SaveWholeFile(const WString& path, ConstBytes content) {
  platform::File file = NETPATHACCESS::CreateFile(
      path, {Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways});
  if (!file) return MakeResult(Kind::CreateFailed);
  if (file.Write(content) && file.Flush() && file.Close()) return kOk;

  // Lets go of the handle before the file is deleted.
  file = {};
  Ignore(DeleteFileForce(path));
  return MakeResult(Kind::WriteFailed);
}

Result OpenItemsFile(const WString& path, size_t nItemSize, platform::File& file, size_t& nCount) {
  // There is a record for each file of a chain.
  constexpr size_t kMaxItems = 1 << 20;

  file = NETPATHACCESS::CreateFile(path, {Access::Read, Share::ReadWrite});
  if (!file) return MakeResult(Kind::OpenFailed);
  const std::optional<int64_t> size = file.Size();
  // With 12-byte records, 30 bytes leave 6 over and fail, while an empty file passes with a count
  // of 0.
  if (!size || static_cast<size_t>(*size) % nItemSize != 0) return MakeResult(Kind::ReadFailed);
  nCount = static_cast<size_t>(*size) / nItemSize;
  // Limits the count before ReadEx sizes its vector by it; exactly 1048576 records still pass.
  return nCount <= kMaxItems ? kOk : MakeResult(Kind::ReadFailed);
}

}  // namespace fenwock
