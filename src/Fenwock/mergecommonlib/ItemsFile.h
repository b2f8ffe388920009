// A file that is nothing but records of one size, written and read whole.
#pragma once

#include <span>
#include <vector>

#include "Include/NetPathAccess.h"

namespace fenwock {

// Makes the file anew; on success it is on the disk. Kind::CreateFailed or Kind::WriteFailed, and
// then no part of it is left to be mistaken for the whole.
Result SaveWholeFile(const WString& path, ConstBytes content);

// Kind::OpenFailed; Kind::ReadFailed also for a file that is not whole records, or absurdly many.
Result OpenItemsFile(const WString& path, size_t nItemSize, platform::File& file, size_t& nCount);

template <StoredRecord Item>
class CItemsFileT {
 public:
  explicit CItemsFileT(WString path) : m_path(std::move(path)) {}

  Presence Exists() const { return Probe(m_path); }

  Result Write(std::span<const Item> items) const {
    return SaveWholeFile(m_path,
                         {reinterpret_cast<const uint8_t*>(items.data()), items.size_bytes()});
  }

  Result ReadEx(std::vector<Item>& items) const {
    platform::File file;
    size_t nCount = 0;
    QX_TRY(OpenItemsFile(m_path, sizeof(Item), file, nCount));
    items.resize(nCount);
    const Bytes bytes(reinterpret_cast<uint8_t*>(items.data()), nCount * sizeof(Item));
    return file.Read(bytes) == bytes.size() ? kOk : MakeResult(Kind::ReadFailed);
  }

  // A missing file counts as deleted.
  Result Delete() const {
    const bool bGone =
        NETPATHACCESS::DeleteFile(m_path) || platform::IsMissing(platform::LastError());
    return bGone ? kOk : MakeResult(Kind::DeleteFailed);
  }

 private:
  WString m_path;
};

}  // namespace fenwock
