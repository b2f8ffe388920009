// An append-only file of records, packed into blocks of at most 2 MiB of record data. Each block is
// compressed on its own, and kept plain when that does not make it smaller:
//
//   u32 raw size (1 to 2 MiB) | u32 stored size | stored bytes     ... up to a raw size of 0 or
//                                                                      fewer than 8 bytes left
//
// A record never straddles two blocks, so a reader that knows the records can take each block
// apart by itself. In reserve mode the file always has one block's worth of zero bytes written
// ahead of its data: the disk cannot fill up under the next block, and a writer that never closes
// leaves a zero header behind its last block, which reads as the end.
//
// Every operation holds the object's lock from start to end.
#pragma once

#include <mutex>

#include "Interfaces/Result.h"
#include "Platform/File.h"
#include "Platform/System.h"

namespace fenwock {

class CCompressedFile {
 public:
  static constexpr uint32_t kMaxBlockData = 0x200000;

  CCompressedFile();
  CCompressedFile(const CCompressedFile&) = delete;
  CCompressedFile& operator=(const CCompressedFile&) = delete;
  virtual ~CCompressedFile();

  // A new, empty file for writing, made afresh.
  Result Create(const WString& path, bool bReserve);

  // Kind::InvalidArgument for a null record or one above kMaxBlockData. A record that does not fit
  // the current block writes that block first; when that fails, nothing of the new record is kept.
  Result Write(const void* pRecord, uint32_t nLength);

  // Writes what is pending as a block, and puts the file on the disk: every record written so far
  // survives the process and a power cut.
  Result Commit();

  // An existing file for reading.
  Result Open(const WString& path);

  // The next block's record data. Without a buffer only the length is given; a buffer that is too
  // small gives Kind::BufferTooSmall with the length needed, and the block stays unread. A length
  // of 0 is the end. A block header beyond kMaxBlockData is Kind::InvalidData, also when only the
  // length is asked for.
  Result Read(void* pBuffer, uint32_t& nLength);

  // Writes what is pending and ends the file behind it. The file is closed even on failure.
  Result Close();

 private:
  struct BlockHeader {
    uint32_t nRawSize;  // while writing: the record bytes waiting
    uint32_t nStoredSize;
  };
  static_assert(sizeof(BlockHeader) == 8);

  // The header, then the stored bytes straight behind it, then the raw data.
  BlockHeader& Header() const;
  Bytes Stored() const;
  Bytes Raw() const;

  Result CheckBuffer(Where where = Where::Here()) const;
  Result FlushBlock();
  Result WriteReserve();
  Result ReadHeader();
  Result ReadBlock(void* pBuffer);
  void Clear();
  Result CloseLocked();

  std::mutex m_lock;
  platform::PageBuffer m_buffer;
  platform::File m_file;
  bool m_bReserve = false;
  bool m_bWriteMode = false;
};

}  // namespace fenwock
