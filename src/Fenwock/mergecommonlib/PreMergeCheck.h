// The check before a merge changes anything. A checksum shows that a record was written whole, not
// that it is right; the merge acts on the records of the tails, so each is held against the head of
// its own file, against its copies in the other tails, and against the image list, and every
// stream must lie within its version. It costs what reading the heads and tails costs.
//
// The image formats differ; each merger reads its chain into the terms below and hands them here.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Include/NetPathAccess.h"
#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

// What a head or a record says of one file. The index counts the files through the chain, the
// number is the one that the storage gave the file.
struct ChainFileFacts {
  uint32_t nIndex = 0;
  uint32_t nNumber = 0;
  uint32_t nVersion = 0;
  uint32_t nType = 0;
  int64_t s64Stamp = 0;
  int64_t s64Start = 0;
  std::optional<int32_t> parent;     // the index of the last file of the version it builds on
  std::optional<uint32_t> identity;  // of the version's chain, where a record repeats it
  std::optional<uint32_t>
      storage;            // the value that the storage gave the file, where a record repeats it
  int64_t s64Length = 0;  // of a record: the logical bytes that the file holds

  bool SameAs(const ChainFileFacts& other) const;
};

// Whether a record's start and length lie where no sum of them can overflow.
bool IsWithinReach(const ChainFileFacts& record);

// Whether a record may follow the one before it in a tail: versions follow each other, each its
// files in one run, and no file begins before the one before it ends. Where the format puts each
// file of a version right after the one before it, a gap inside a version is wrong too: a record
// whose length is too short would leave the bytes after it to no file.
bool FollowsInTail(const ChainFileFacts& previous, const ChainFileFacts& record,
                   bool bVersionsFilesAdjoin);

struct ChainHeadFacts {
  WString path;
  ChainFileFacts head;
  Guid chain{};        // the same in every file of the chain
  uint32_t nKind = 0;  // the kind of image that the head's magic and format make it, where it tells
  // How the chain's data is enciphered: one password and one key length for all its images, since
  // a merge reads the chunks of several by one image's head.
  uint32_t nKeyCode = 0;
  int64_t s64FileSize = 0;
  int64_t s64Overhead = 0;  // bytes of the file that its record's length does not count
  // A checksum of what the head holds that no merge rewrites, where the format tells it.
  std::optional<uint64_t> kept;
};

// A last file of a version: the records of its tail and the logical ranges of its streams.
struct ChainTailFacts {
  uint32_t nIndex = 0;  // of the file that holds it
  std::vector<ChainFileFacts> records;
  std::vector<std::pair<int64_t, int64_t>> streams;  // start and end; an end below 0: start only
  // The least length of its own file's record, where the format tells it by where the tail lies:
  // the data runs up to the padding before the tail, and a shorter record would leave chunks to a
  // new tail written over them.
  std::optional<int64_t> s64LeastOwnLength;
};

// The image list's view: which files it holds, by index, and which it takes for a version's last.
struct ChainListFacts {
  uint32_t nIndex = 0;
  uint32_t nNumber = 0;
  uint32_t nVersion = 0;
  bool bLastOfVersion = false;
};

// A file of the chain's folder, of the kind that the list holds, that the list leaves out: another
// chain's, or one of this chain that bears another chain identity.
struct UnlistedFileFacts {
  ChainHeadFacts head;
  std::optional<ChainTailFacts> tail;  // when the file ends one
};

struct ChainFacts {
  bool bVersionsFilesAdjoin = false;  // as IChainFileFacts::VersionsFilesAdjoin says
  std::vector<ChainListFacts> list;
  std::map<uint32_t, ChainHeadFacts> heads;  // by index
  std::vector<ChainTailFacts> tails;
  std::vector<UnlistedFileFacts> unlisted;
};

// Kind::InvalidData, with a log line that names the file and the field, at the first disagreement.
Result CheckChainFacts(const ChainFacts& facts);

class CChainFileReader;

// What differs between the formats: how one file's head, and a last file's tail, read.
class IChainFileFacts {
 public:
  // The head of the file; with a tail, also the tail that ends it. Kind::InvalidData, logged
  // through ChainFileUnfit, when either cannot be read whole and sealed.
  virtual Result Read(CChainFileReader& file, ChainHeadFacts& head, ChainTailFacts* pTail) = 0;
  // Whether each file of a version begins right where the one before it ends. Between versions a
  // gap may open: a merge that folds versions into less room leaves the next full version and
  // those after it where they were.
  virtual bool VersionsFilesAdjoin() const = 0;

 protected:
  ~IChainFileFacts() = default;
};

// Reads every file of the merge's image list through the format, and the other files of its
// folder that the format reads, and checks what it found.
Result CheckListedChain(IChainFileFacts& format);

// A log line for a file that cannot be read as the check needs it; returns Kind::InvalidData.
Result ChainFileUnfit(WStringView path, const char16_t* szWhat);

// Reads the heads and tails of a chain's files for the check: whole records or nothing.
class CChainFileReader {
 public:
  Result Open(WStringView path);
  int64_t Size() const { return m_s64Size; }
  // At an offset from the start, or from the end when it is below 0.
  Result ReadAt(int64_t s64Offset, Bytes buffer, const char16_t* szWhat);

  const WString& Path() const { return m_path; }

  template <class Record>
  Result ReadRecord(int64_t s64Offset, Record& record, const char16_t* szWhat) {
    return ReadAt(s64Offset, WritableBytesOf(record), szWhat);
  }

  // Records that carry their own checksum, one after another from the offset, which moves past
  // them; each goes to `take` once it is read and sealed.
  template <class Record, class Sealed, class Take>
  Result ReadSealed(int64_t& s64At, size_t nCount, Sealed isSealed, const char16_t* szWhat,
                    Take take) {
    for (size_t i = 0; i < nCount; ++i) {
      Record record{};
      QX_TRY(ReadRecord(s64At, record, szWhat));
      if (!isSealed(record)) return ChainFileUnfit(m_path, szWhat);
      take(record);
      s64At += static_cast<int64_t>(sizeof record);
    }
    return kOk;
  }

 private:
  WString m_path;
  platform::File m_file;
  int64_t m_s64Size = 0;
};

}  // namespace fenwock
