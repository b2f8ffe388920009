// A private, hidden folder for the file-image merge's temporary tables, on a disk with room.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

class CTempFileHelper {
 public:
  ~CTempFileHelper() { RemoveDir(); }

  // Kind::BadState when no folder could be made; the root of a drive then has to do.
  Result Init();

  // The folder has to be empty.
  void RemoveDir();

  // Empty when there is no folder, or the path and its terminator exceed the capacity.
  WString GetReadTempFileName(size_t nCapacity = kMaxImgPath) const {
    return In(u".yirt", nCapacity);
  }
  WString GetWriteTempFileName(size_t nCapacity = kMaxImgPath) const {
    return In(u".yiwt", nCapacity);
  }
  WString GetDataTempFileName(size_t nCapacity = kMaxImgPath) const {
    return In(u".ydrt", nCapacity);
  }

 private:
  WString In(WStringView name, size_t nCapacity) const;
  bool CreateIn(const WString& base, uint32_t& nNumber);

  WString m_folder;
  bool m_bCreated = false;
};

}  // namespace fenwock
