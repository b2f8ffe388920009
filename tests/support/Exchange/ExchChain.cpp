/*
 * Writes chains of synthetic versions to a folder and reads such folders back, checking each
 * structure on the way. Add picks a parent, invents items and passes them to a Writer, which
 * splits them into files and ends the last one with the metadata, a record for each file of the
 * chain so far and a copy of the head. Read groups the files by stamp, rebuilds the address space
 * from those records and follows the table to the data. Offsets run through the whole chain, not
 * through a single file.
 */
#include "support/Exchange/ExchChain.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Compression/Methods.h"
#include "crypto/Crc.h"
#include "crypto/ImagePassword.h"

namespace fenwock::test {
namespace {

constexpr size_t kHead = 128;
// A file's data begins behind its head and its 4096-byte task block. NextFile writes both and
// Space::Take steps over them, so the two must agree.
constexpr size_t kDataStart = 128 + 4096;
constexpr size_t kRecord = 256;
constexpr size_t kGrid = 4096;
constexpr size_t kChunk = 0x40000;

using Buffer = std::string;

template <class T>
void Put(Buffer& buffer, size_t nAt, T value) {
  std::memcpy(buffer.data() + nAt, &value, sizeof value);
}
// A field that reaches past the end reads as zero, so a file cut short leads to a failed check
// instead of a read outside the buffer.
template <class T>
T Get(const Buffer& buffer, size_t nAt) {
  T value{};
  if (nAt + sizeof value <= buffer.size()) std::memcpy(&value, buffer.data() + nAt, sizeof value);
  return value;
}

ConstBytes View(const Buffer& buffer) {
  return {reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size()};
}

// Seals a record whose checksum of `width` bytes lies at nAt.
Buffer Sealed(Buffer buffer, size_t nAt, bool bWide) {
  // The checksum covers the record with its own field zeroed. The buffer is a copy, which lets
  // IsSealedAt seal it again and compare the result with the original.
  std::memset(buffer.data() + nAt, 0, bWide ? 8 : 4);
  if (bWide) {
    Put(buffer, nAt, Crc64Of(View(buffer)));
  } else {
    Put(buffer, nAt, Crc16Of(View(buffer)));
  }
  return buffer;
}

bool IsSealedAt(const Buffer& buffer, size_t nAt, bool bWide) {
  return Sealed(buffer, nAt, bWide) == buffer;
}

uint32_t MagicOf(uint32_t nKind) {
  const char* szMagic = nKind == 12 ? "MIMG" : nKind == 17 ? "PIMG" : nKind == 18 ? "`IMG" : "EIMG";
  uint32_t nMagic = 0;
  std::memcpy(&nMagic, szMagic, 4);
  return nMagic;
}

std::string Digest(const Buffer& data) {
  const Md5Hash hash = Md5Digest(View(data));
  return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

// Runs AES-CBC with the key made from the password and level. The data is first padded with zeros
// to the cipher length, so a reader must know the true length and cut the result to it. Each call
// is a chain of its own, so a piece can be decrypted alone. A failure gives an empty buffer.
Buffer Cipher(const ExchSetup& setup, Buffer data, bool bEncrypt) {
  _tagAesContext aes{};
  if (Failed(SetImageKey(aes, PasswordDigest(setup.password), setup.nLevel))) return {};
  data.resize(AlignCipherLength(data.size()));
  Buffer out(data.size(), '\0');
  const Bytes output(reinterpret_cast<uint8_t*>(out.data()), out.size());
  const Result result = bEncrypt ? AesEncrypt(aes, View(data), output, AesMode::Cbc)
                                 : AesDecrypt(aes, View(data), output, AesMode::Cbc);
  return Failed(result) ? Buffer() : out;
}

// Thrown by Need and caught in Read for one version at a time, so a damaged version does not stop
// the others from being read.
struct Damaged {
  std::string what;
};

void Need(bool bCondition, const std::string& what) {
  if (!bCondition) throw Damaged{what};
}

}  // namespace

// The files of one new version, one after the other.
class ExchChain::Writer {
 public:
  Writer(const ExchChain& chain, Buffer head, std::vector<std::string> records)
      : m_chain(chain), m_head(std::move(head)), m_records(std::move(records)) {
    NextFile();
  }

  int64_t Position() const { return m_s64Start + static_cast<int64_t>(m_body.size()); }

  int64_t Put(const Buffer& piece) {
    // This may close the file and begin the next, so the offset is taken only afterwards. A piece
    // is never divided between two files.
    MakeRoom(piece.size());
    const int64_t s64Offset = Position();
    m_body += piece;
    return s64Offset;
  }

  // Writes the areas and the tail; gives the paths of the files.
  std::vector<std::filesystem::path> Finish(const Buffer& table, const Buffer& node,
                                            bool bNodeOnly) {
    Buffer entries;
    // The order fixes the tail: the table's entry comes last, right before the records, and the
    // node's 20 bytes earlier. Read relies on this. A node-only version has just the one entry.
    for (const Buffer* pArea : {&node, &table}) {
      if (bNodeOnly && pArea == &table) break;
      // If the first chunk head then moves to a new file, this offset still names the end of the
      // old one, which is also the start of the new one. Space::Take resolves that case. An empty
      // area has -1.
      const int64_t s64Offset = pArea->empty() ? -1 : Position();
      for (size_t nAt = 0; nAt < pArea->size(); nAt += kChunk) {
        const Buffer plain = pArea->substr(nAt, kChunk);
        Buffer stored = Compress(plain);
        Buffer chunkHead(16, '\0');
        // The length is that of the compressed data before encryption pads it, and the checksum is
        // that of the plain bytes.
        fenwock::test::Put<uint32_t>(chunkHead, 0, static_cast<uint32_t>(stored.size()));
        fenwock::test::Put<uint64_t>(chunkHead, 4, Crc64Of(View(plain)));
        Put(Sealed(chunkHead, 12, false));
        if (m_chain.m_setup.nLevel) stored = Cipher(m_chain.m_setup, stored, true);
        Put(stored);
      }
      Buffer entry(20, '\0');
      fenwock::test::Put<int64_t>(entry, 0, static_cast<int64_t>(pArea->size()));
      fenwock::test::Put<int64_t>(entry, 8, s64Offset);
      entries += Sealed(entry, 16, false);
    }
    const size_t nSlack = m_chain.m_setup.bTightTails ? 0 : kRecord;
    // The tail must lie whole in one file. With 3 records so far, two entries and the slack it
    // needs 40 + 4 * 256 + 128 + 256 = 1448 bytes.
    MakeRoom(entries.size() + kRecord * (m_records.size() + 1) + kHead + nSlack);
    // Comes before the tail is added, because the body's size now becomes the file's used length.
    // Padding and tail therefore lie outside the chain's offsets.
    AddRecord();
    Buffer trailer = entries;
    for (const std::string& record : m_records) trailer += record;
    trailer += m_body.substr(0, kHead);
    Save(trailer);
    return m_paths;
  }

  const std::vector<std::string>& Records() const { return m_records; }

 private:
  Buffer Compress(const Buffer& plain) const {
    Buffer packed(kChunk + 0x10000, '\0');
    const std::optional<size_t> length =
        CompressBy(static_cast<Method>(m_chain.m_setup.nMethod), View(plain),
                   Bytes(reinterpret_cast<uint8_t*>(packed.data()), packed.size()), LinkedZstd());
    // A stored length that is not below the plain one marks a chunk kept as it is. Decompress
    // makes the same test, so a packed result of equal length must not be used.
    if (!length || *length >= plain.size()) return plain;
    packed.resize(*length);
    return packed;
  }

  void NextFile() {
    const ExchSetup& setup = m_chain.m_setup;
    m_s64Start = setup.s64FirstOffset;
    uint32_t nFileNo = setup.nFirstFileNo;
    if (!m_records.empty()) {
      const std::string& last = m_records.back();
      // A file starts where the used part of the last one ended: start 10000 with 5000 used gives
      // 15000. This holds across versions too, since the records of earlier versions are passed
      // in.
      m_s64Start = Get<int64_t>(last, 8) + Get<int64_t>(last, 0);
      nFileNo = Get<uint32_t>(last, 32) + 1;
    }
    fenwock::test::Put<uint32_t>(m_head, 32, static_cast<uint32_t>(m_records.size()));
    fenwock::test::Put<int64_t>(m_head, 56, m_s64Start);
    fenwock::test::Put<uint32_t>(m_head, 84, nFileNo);
    // The head is reused from file to file, so it is sealed again once index, start and file
    // number are set.
    m_head = Sealed(m_head, 12, false);
    Buffer task(4096, '\0');
    std::memcpy(task.data(), "TASK", 4);
    task.replace(12, 8, "T\0a\0s\0k\0", 8);
    m_body = m_head + Sealed(task, 4, true);
  }

  void MakeRoom(size_t nLength) {
    // The limit is rounded down to the grid, so 10000 becomes 8192, and anything below 4096
    // becomes 0, which means no limit. The check is made once, so a piece larger than the limit
    // goes into the new file whole.
    const int64_t s64Limit = m_chain.m_setup.s64Limit / kGrid * kGrid;
    if (s64Limit == 0 || static_cast<int64_t>(m_body.size() + nLength) <= s64Limit) return;
    // The order matters: NextFile computes its start from the record added here and replaces the
    // body that Save writes.
    AddRecord();
    Save({});
    NextFile();
  }

  void AddRecord() {
    Buffer record(kRecord, '\0');
    fenwock::test::Put<int64_t>(record, 0, static_cast<int64_t>(m_body.size()));
    fenwock::test::Put<int64_t>(record, 8, m_s64Start);
    std::memcpy(record.data() + 16, m_head.data() + 48, 8);  // stamp
    std::memcpy(record.data() + 24, m_head.data() + 40, 4);  // type
    fenwock::test::Put<uint32_t>(record, 28, static_cast<uint32_t>(m_records.size()));
    std::memcpy(record.data() + 32, m_head.data() + 84, 4);   // file number
    std::memcpy(record.data() + 36, m_head.data() + 36, 4);   // version
    std::memcpy(record.data() + 180, m_head.data() + 92, 4);  // chain identity
    std::memcpy(record.data() + 184, m_head.data() + 88, 4);  // parent
    m_records.push_back(Sealed(record, 172, true));
  }

  void Save(const Buffer& trailer) {
    // A body of 5000 and a tail of 1000 bytes get 2192 bytes of padding, 8192 in all. The padding
    // goes between them because the tail is looked for at the end of the file.
    const size_t nPad = (kGrid - (m_body.size() + trailer.size()) % kGrid) % kGrid;
    m_body += Buffer(nPad, '\xA5') + trailer;
    const uint32_t nType = Get<uint32_t>(m_head, 40);
    const int64_t stamp = Get<int64_t>(m_head, 48);
    const std::string name = "Task_" + std::to_string(20250000 + stamp % 10000) + "_" +
                             (nType == 0        ? "Full"
                              : nType == 0x4000 ? "Inc"
                                                : "Diff") +
                             "_v" + std::to_string(m_paths.size() + 1) + ".tvd";
    m_paths.push_back(m_chain.m_folder / name);
    std::ofstream(m_paths.back(), std::ios::binary)
        .write(m_body.data(), static_cast<std::streamsize>(m_body.size()));
  }

  const ExchChain& m_chain;
  Buffer m_head;
  std::vector<std::string> m_records;
  Buffer m_body;
  int64_t m_s64Start = 0;
  std::vector<std::filesystem::path> m_paths;
};

// The seed is read from m_setup because setup has been moved from, so m_setup must be declared
// before m_random.
ExchChain::ExchChain(std::filesystem::path folder, ExchSetup setup)
    : m_folder(std::move(folder)), m_setup(std::move(setup)), m_random(m_setup.nSeed) {}

void ExchChain::Add(char type, bool bGrowTable) {
  const uint32_t nType = type == 'I' ? 0x4000 : type == 'D' ? 0x8000 : 0;
  const Version* pParent = nullptr;
  // Searches from the newest version back: an incremental takes the first it meets, a differential
  // the first full one. After full, incremental, differential, a new incremental builds on the
  // differential. With nothing to build on, the parent stays null.
  for (auto it = m_versions.rbegin(); it != m_versions.rend() && nType != 0; ++it) {
    if (nType == 0x4000 || it->nType == 0) {
      pParent = &*it;
      break;
    }
  }
  Version version{};
  version.stamp = static_cast<int64_t>(m_versions.size() + 1) * 101 + m_setup.nSeed;
  version.nType = nType;
  version.nNumber = m_versions.empty() ? m_setup.nFirstVersion : m_versions.back().nNumber + 1;

  Buffer head(kHead, '\0');
  fenwock::test::Put<uint32_t>(head, 0, MagicOf(m_setup.nKind));
  fenwock::test::Put<uint32_t>(head, 4, 128);
  const bool bNodeOnly = m_versions.size() == m_setup.nNodeOnlyVersion;
  fenwock::test::Put<uint32_t>(head, 8, bNodeOnly ? 0x20001 : 0x20004);
  for (size_t i = 0; i < 16; ++i) head[16 + i] = static_cast<char>(0x30 + i);
  fenwock::test::Put<uint32_t>(head, 36, version.nNumber);
  fenwock::test::Put<uint32_t>(head, 40, nType);
  head[44] = static_cast<char>(m_setup.nMethod);
  head[45] = static_cast<char>(m_setup.nLevel);
  head[46] = static_cast<char>(nType == 0 ? 0 : nType == 0x4000 ? 1 : 2);
  fenwock::test::Put<int64_t>(head, 48, version.stamp);
  if (m_setup.nLevel) {
    const Md5Hash verifier = PasswordVerifier(m_setup.password);
    std::memcpy(head.data() + 64, verifier.data(), 16);
  }
  // A version's records list all files of the chain up to its own last one, so their count less
  // one is the index of that file.
  const int32_t nParent = pParent ? static_cast<int32_t>(pParent->records.size()) - 1 : -1;
  fenwock::test::Put<int32_t>(head, 88, nParent);
  version.nChainId =
      pParent ? pParent->nChainId : Crc16Of(View(head.substr(16, 16) + head.substr(48, 8)));
  fenwock::test::Put<uint32_t>(head, 92, version.nChainId);

  // The writer continues from the newest version, not from the parent, so indices and offsets go
  // on rising even when a differential reaches further back.
  Writer writer(*this, head,
                m_versions.empty() ? std::vector<std::string>{} : m_versions.back().records);
  if (pParent) {
    for (const Item& item : pParent->items) {
      // About four in five of the parent's items are kept, with offsets that point into the older
      // files.
      if (m_random() % 5 != 0) version.items.push_back(item);
    }
  }
  // With 10 items set, a version with a parent gets 1 to 4 new ones. The inner max prevents a
  // division by zero when fewer than 3 are set.
  size_t nNew =
      pParent ? 1 + m_random() % std::max<size_t>(1, m_setup.nItems * 2 / 5) : m_setup.nItems;
  if (m_setup.bEvenItems && pParent) nNew = std::max<size_t>(1, m_setup.nItems / 10);
  for (size_t i = 0; i < nNew; ++i) {
    const auto nLength = static_cast<uint32_t>(
        m_setup.bEvenItems ? m_setup.nItemSize : 1 + m_random() % m_setup.nItemSize);
    // With encryption on, these random bytes stand in for ciphertext and are written as they are.
    // The table keeps the unaligned length, and Read aligns it again and digests the stored bytes
    // without decrypting them.
    Buffer data(m_setup.nLevel ? AlignCipherLength(nLength) : nLength, '\0');
    for (char& c : data) c = static_cast<char>(m_random());
    const int64_t s64Offset = writer.Put(data);
    version.items.push_back({nLength, s64Offset, (uint64_t{version.nNumber} << 32) | i});
  }
  if (m_setup.bEvenItems) std::ranges::shuffle(version.items, m_random);
  if (bGrowTable) {
    // The copy is needed because a vector cannot insert a range of itself.
    const std::vector<Item> again = version.items;
    version.items.insert(version.items.end(), again.begin(), again.end());
  }
  Buffer table;
  for (const Item& item : version.items) {
    Buffer entry(20, '\0');
    fenwock::test::Put(entry, 0, item.nLength);
    fenwock::test::Put(entry, 4, item.s64Offset);
    fenwock::test::Put(entry, 12, item.u64Tag);
    table += entry;
  }
  if (m_setup.bEndMarker) table += Buffer(20, '\0');
  // Runs before the table is cut into chunks, so whatever it changes is still stored with matching
  // checksums.
  if (m_setup.forgeDictionary) m_setup.forgeDictionary(m_versions.size(), table);
  Buffer node(1 + m_random() % m_setup.nNodeSize, '\0');
  for (char& c : node) c = static_cast<char>(m_random());
  version.files = writer.Finish(table, node, bNodeOnly);
  // Taken after Finish, which adds the record of the version's last file.
  version.records = writer.Records();
  m_versions.push_back(std::move(version));
}

namespace {

struct FileImage {
  std::filesystem::path path;
  Buffer data;
  Buffer head;
  uint32_t Index() const { return Get<uint32_t>(head, 32); }
};

// The logical space of a version's last file.
struct Space {
  std::vector<Buffer> records;
  std::map<uint32_t, const FileImage*> byIndex;

  const Buffer& RecordAt(int64_t s64Offset) const {
    for (const Buffer& record : records) {
      const int64_t s64Start = Get<int64_t>(record, 8);
      // The end is exclusive, so an offset at the very end of one file belongs to the next.
      if (s64Start <= s64Offset && s64Offset < s64Start + Get<int64_t>(record, 0)) return record;
    }
    throw Damaged{"offset " + std::to_string(s64Offset) + " lies in no file"};
  }

  Buffer Read(int64_t s64Offset, size_t nLength) const {
    const Buffer& record = RecordAt(s64Offset);
    const int64_t s64Start = Get<int64_t>(record, 8);
    Need(s64Offset + static_cast<int64_t>(nLength) <= s64Start + Get<int64_t>(record, 0),
         "a piece passes the end of its file");
    const auto file = byIndex.find(Get<uint32_t>(record, 28));
    Need(file != byIndex.end(), "a piece lies in a deleted file");
    const auto nAt = static_cast<size_t>(s64Offset - s64Start);
    Need(nAt + nLength <= file->second->data.size(), "a piece passes the end of its file");
    return file->second->data.substr(nAt, nLength);
  }

  // By the placement rule.
  Buffer Take(int64_t& s64At, size_t nLength) const {
    // If a file starts at 10000 and s64At is 10000, the piece is read at 10000 + 4224 = 14224. A
    // piece that would pass the end of its file is looked for in the next one by the same rule.
    // s64At ends up behind the piece, ready for the next call.
    const Buffer* pRecord = &RecordAt(s64At);
    int64_t s64End = Get<int64_t>(*pRecord, 8) + Get<int64_t>(*pRecord, 0);
    if (s64At + static_cast<int64_t>(nLength) > s64End) {
      s64At = s64End;
      pRecord = &RecordAt(s64At);
    }
    if (s64At == Get<int64_t>(*pRecord, 8)) s64At += kDataStart;
    const Buffer piece = Read(s64At, nLength);
    s64At += static_cast<int64_t>(nLength);
    return piece;
  }
};

Buffer Decompress(uint8_t nMethod, const Buffer& stored, size_t nPlain) {
  if (nMethod == 0 || stored.size() >= nPlain) return stored.substr(0, nPlain);
  Buffer plain(kChunk, '\0');
  const std::optional<size_t> length = DecompressBy(
      static_cast<Method>(nMethod), View(stored),
      Bytes(reinterpret_cast<uint8_t*>(plain.data()), plain.size()), nPlain, LinkedZstd());
  Need(length == nPlain, "a metadata chunk does not decode");
  plain.resize(nPlain);
  return plain;
}

Buffer ReadArea(const ExchSetup& setup, const Space& space, const Buffer& entry,
                const Buffer& lastHead) {
  Need(IsSealedAt(entry, 16, false), "a tail entry has a bad checksum");
  int64_t s64Left = Get<int64_t>(entry, 0);
  int64_t s64At = Get<int64_t>(entry, 8);
  Buffer area;
  const auto nLevel = static_cast<uint8_t>(lastHead[45]);
  while (s64Left > 0 && s64At != -1) {
    const Buffer chunkHead = space.Take(s64At, 16);
    Need(IsSealedAt(chunkHead, 12, false), "no chunk head at " + std::to_string(s64At - 16));
    const uint32_t nStored = Get<uint32_t>(chunkHead, 0);
    Buffer stored = space.Take(s64At, nLevel ? AlignCipherLength(nStored) : nStored);
    if (nLevel) stored = Cipher(setup, stored, false).substr(0, nStored);
    // The plain length is not stored but follows from what is left: an area of 300000 bytes has
    // chunks of 262144 and 37856.
    const auto nPlain = static_cast<size_t>(std::min<int64_t>(s64Left, kChunk));
    const Buffer plain = Decompress(static_cast<uint8_t>(lastHead[44]), stored, nPlain);
    Need(Crc64Of(View(plain)) == Get<uint64_t>(chunkHead, 4),
         "a metadata chunk has a bad checksum");
    area += plain;
    s64Left -= static_cast<int64_t>(nPlain);
  }
  return area;
}

// A version as the chain orders it: by the index of its last file.
struct ChainLink {
  uint32_t nLast;
  int32_t nParent;  // as its files name it
  RestoredVersion* pVersion;
};

// Along the chain the version numbers rise, and each version names the last file of the version
// it builds on: the one before it for an incremental, the newest full one for a differential, none
// for a full one.
void CheckLinks(std::vector<ChainLink>& links) {
  std::ranges::sort(links, {}, &ChainLink::nLast);
  const ChainLink* pPrevious = nullptr;
  const ChainLink* pFull = nullptr;
  for (const ChainLink& link : links) {
    RestoredVersion& version = *link.pVersion;
    const bool bFull = version.nType != 0x4000 && version.nType != 0x8000;
    const ChainLink* pBase = bFull ? nullptr : version.nType == 0x8000 ? pFull : pPrevious;
    const int32_t nBase = pBase ? static_cast<int32_t>(pBase->nLast) : -1;
    // An earlier problem is kept, yet the version still serves below as a base for later ones.
    // With last files 0, 2 and 3 for a full, an incremental and a differential version, both of
    // the latter must name 0.
    if (version.problem.empty()) {
      if (pPrevious && version.nVersion <= pPrevious->pVersion->nVersion) {
        version.problem = "its version number does not rise";
      } else if (link.nParent != nBase) {
        version.problem = "its files name file " + std::to_string(link.nParent) +
                          " as their parent's last, not " + std::to_string(nBase);
      }
    }
    pPrevious = &link;
    if (bFull) pFull = &link;
  }
}

}  // namespace

std::map<int64_t, RestoredVersion> ExchChain::Read() const {
  std::vector<FileImage> files;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
    if (entry.path().extension() != ".tvd") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    FileImage file{entry.path(), Buffer(std::istreambuf_iterator<char>(in), {}), {}};
    file.head = file.data.substr(0, kHead);
    files.push_back(std::move(file));
  }
  // The maps point into files, so they are filled only once the vector has stopped growing.
  std::map<uint32_t, const FileImage*> byIndex;
  std::map<int64_t, std::vector<const FileImage*>> byStamp;
  for (const FileImage& file : files) {
    // Of two files with the same index the first is kept; the other fails the index check below.
    byIndex.emplace(file.Index(), &file);
    byStamp[Get<int64_t>(file.head, 48)].push_back(&file);
  }
  std::map<int64_t, RestoredVersion> versions;
  std::vector<ChainLink> links;
  for (auto& [stamp, own] : byStamp) {
    std::ranges::sort(own, {}, &FileImage::Index);
    RestoredVersion& version = versions[stamp];
    const FileImage& last = *own.back();
    // Added before the checks, so that a damaged version still takes its place in the chain.
    links.push_back({last.Index(), Get<int32_t>(last.head, 88), &version});
    version.nVersion = Get<uint32_t>(last.head, 36);
    version.nType = Get<uint32_t>(last.head, 40);
    for (const FileImage* pFile : own) version.files.push_back(pFile->path);
    try {
      for (const FileImage* pFile : own) {
        const std::string name = pFile->path.filename().string();
        Need(IsSealedAt(pFile->head, 12, false), name + ": bad head checksum");
        Need(Get<uint32_t>(pFile->head, 0) == MagicOf(m_setup.nKind), name + ": bad magic");
        Need(byIndex.at(pFile->Index()) == pFile, name + ": its index is that of another file");
        Need(pFile->data.size() % kGrid == 0, name + ": its size is off the grid");
        Need(pFile->head.substr(36, 8) == last.head.substr(36, 8) &&
                 pFile->head.substr(88, 4) == last.head.substr(88, 4),
             name + ": version, type or parent differ from the last file's");
      }
      // Widened before the addition, so the highest index cannot wrap to a count of 0. The size
      // check that follows also keeps the subtraction for nList from going below zero.
      const size_t nCount = size_t{last.Index()} + 1;
      Need(last.data.size() >= kDataStart + nCount * kRecord + 40 + kHead &&
               last.data.substr(last.data.size() - kHead) == last.head,
           "the last file has no head copy");
      Space space;
      // In a file of 12288 bytes with 3 records the list starts at 11392, the table's entry at
      // 11372 and the node's at 11352.
      const size_t nList = last.data.size() - kHead - nCount * kRecord;
      for (size_t i = 0; i < nCount; ++i) {
        const Buffer record = last.data.substr(nList + i * kRecord, kRecord);
        Need(IsSealedAt(record, 172, true), "record " + std::to_string(i) + ": bad checksum");
        Need(Get<uint32_t>(record, 28) == i, "record " + std::to_string(i) + ": wrong index");
        // Far beyond any chain; below it no sum of a start and a length overflows.
        constexpr int64_t kFar = int64_t{1} << 61;
        const int64_t s64Start = Get<int64_t>(record, 8);
        const int64_t s64Used = Get<int64_t>(record, 0);
        Need(s64Start >= -kFar && s64Start <= kFar && s64Used >= 0 && s64Used <= kFar,
             "record " + std::to_string(i) + " lies beyond any chain");
        if (i > 0) {
          const Buffer& before = space.records.back();
          Need(Get<int64_t>(before, 8) + Get<int64_t>(before, 0) <= Get<int64_t>(record, 8) &&
                   Get<uint32_t>(before, 32) < Get<uint32_t>(record, 32),
               "record " + std::to_string(i) + " does not follow the one before");
        }
        // A missing file is no fault in itself; Space::Read objects only if a piece lies in it.
        if (const auto file = byIndex.find(static_cast<uint32_t>(i)); file != byIndex.end()) {
          const Buffer& fileHead = file->second->head;
          Need(Get<int64_t>(record, 8) == Get<int64_t>(fileHead, 56) &&
                   record.substr(32, 4) == fileHead.substr(84, 4) &&
                   record.substr(36, 4) == fileHead.substr(36, 4),
               "record " + std::to_string(i) + " differs from its file's head");
        }
        space.records.push_back(record);
      }
      space.byIndex = byIndex;
      const bool bNodeOnly = Get<uint32_t>(last.head, 8) == 0x20001;
      const Buffer table =
          bNodeOnly ? Buffer()
                    : ReadArea(m_setup, space, last.data.substr(nList - 20, 20), last.head);
      const Buffer node =
          ReadArea(m_setup, space, last.data.substr(nList - (bNodeOnly ? 20 : 40), 20), last.head);
      std::string content;
      for (size_t nAt = 0; nAt + 20 <= table.size(); nAt += 20) {
        const auto nLength = Get<uint32_t>(table, nAt);
        if (nLength == 0) break;
        const size_t nRead = m_setup.nLevel ? AlignCipherLength(nLength) : nLength;
        // The offset is left out, so the same data stored elsewhere gives the same content.
        content += table.substr(nAt + 12, 8) + std::to_string(nLength) + ":" +
                   Digest(space.Read(Get<int64_t>(table, nAt + 4), nRead)) + ";";
      }
      version.content = content + "|" + Digest(node);
    } catch (const Damaged& damaged) {
      version.problem = damaged.what;
    } catch (const std::out_of_range&) {
      // Reached when substr starts beyond the end of a buffer.
      version.problem = "a length leads outside a file";
    }
  }
  CheckLinks(links);
  return versions;
}

}  // namespace fenwock::test
