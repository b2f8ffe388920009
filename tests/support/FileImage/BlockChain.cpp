/*
 * Writes a chain of backup image files into a folder and reads it back with its own checks, so
 * that a test can compare what each version restores to. BlockChainWriter::Add builds one version
 * from its parent's entries plus new random data and hands the bytes to VersionWriter, which cuts
 * them into files and closes the last one with descriptors, file records and a header copy. Every
 * stored offset is a position in one logical space that runs through all files of the chain, which
 * is why each version carries on the records of the version before it. ReadChain groups the files
 * by stamp, and ReadVersion resolves offsets through the records in the last file of a version.
 * Writer and reader share the field helpers and sizes at the top, so a change of layout has to be
 * made on both sides.
 */
#include "support/FileImage/BlockChain.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "crypto/Crc.h"
#include "crypto/Md5.h"

namespace fenwock::test {
namespace {

// Finished files are a multiple of this length; the reader refuses others.
constexpr size_t kGrid = 4096;
constexpr size_t kHead = 128;
constexpr size_t kRecord = 256;
constexpr size_t kEntry = 20;

// Copies through memcpy because fields such as the 8-byte offset at byte 4 of an entry are not
// aligned. There is no bounds check, so the buffer must already have its full size.
template <class T>
void Put(std::string& bytes, size_t nAt, T value) {
  std::memcpy(bytes.data() + nAt, &value, sizeof(T));
}

// Yields zero when the field would pass the end, so short input leads to a failed check rather
// than a read outside the string.
template <class T>
T Get(const std::string& bytes, size_t nAt) {
  T value{};
  if (nAt + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + nAt, sizeof(T));
  return value;
}

ConstBytes View(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The checksum covers the whole buffer with its own field set to zero, so it has to be the last
// field written. The 16-bit value fills a 32-bit field.
void Seal16(std::string& bytes, size_t nField) {
  Put<uint32_t>(bytes, nField, 0);
  Put<uint32_t>(bytes, nField, Crc16Of(View(bytes)));
}

void Seal64(std::string& bytes, size_t nField) {
  Put<uint64_t>(bytes, nField, 0);
  Put<uint64_t>(bytes, nField, Crc64Of(View(bytes)));
}

// Takes the bytes by value, since sealing the copy again overwrites the saved checksum.
bool IsSealed16(std::string bytes, size_t nField) {
  const auto nSaved = Get<uint32_t>(bytes, nField);
  Seal16(bytes, nField);
  return Get<uint32_t>(bytes, nField) == nSaved;
}

bool IsSealed64(std::string bytes, size_t nField) {
  const auto u64Saved = Get<uint64_t>(bytes, nField);
  Seal64(bytes, nField);
  return Get<uint64_t>(bytes, nField) == u64Saved;
}

// compressBound gives a buffer large enough for the worst case; compress2 then puts the real
// length into nLength, to which the string is cut.
std::string Deflate(const std::string& plain) {
  uLongf nLength = compressBound(static_cast<uLong>(plain.size()));
  std::string packed(nLength, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &nLength,
            reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), 3);
  packed.resize(nLength);
  return packed;
}

std::string Hex(const Md5Hash& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

std::string Digest(const std::string& bytes) { return Hex(Md5Digest(View(bytes))); }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

// The serial fills the upper half, so stamps rise in the order of writing and ReadChain can sort
// by them. Serial 29 gives 29 << 32 | 2 << 24 | 2 << 16 | 2025.
uint64_t MakeStamp(uint32_t nSerial) {
  return uint64_t{nSerial} << 32 | uint64_t{1 + nSerial % 28} << 24 |
         uint64_t{1 + nSerial / 28 % 12} << 16 | 2025;
}

// Writes the files of one version. A piece of data goes whole into one file; a piece of a stream
// runs on from a full file into the next, since a stream has no gaps in the logical space.
class VersionWriter {
 public:
  // The folder and the setup are held by reference and must outlive the writer. The records are
  // those of all earlier files in the chain; s64FirstStart counts only when there are none,
  // otherwise the first file starts where the last record ends.
  VersionWriter(const std::filesystem::path& folder, const ChainSetup& setup, std::string head,
                std::vector<std::string> records, int64_t s64FirstStart, const std::string& stem)
      : m_folder(folder),
        m_setup(setup),
        m_head(std::move(head)),
        m_records(std::move(records)),
        m_stem(stem) {
    m_s64Start = m_records.empty()
                     ? s64FirstStart
                     : Get<int64_t>(m_records.back(), 8) + Get<int64_t>(m_records.back(), 0);
    StartFile();
  }

  // Room is made before the position is taken, because a change of file moves the logical start
  // past the padding of the old one.
  int64_t PutPiece(const std::string& piece) {
    MakeRoom(piece.size());
    const int64_t s64Offset = Position();
    m_body += piece;
    return s64Offset;
  }

  // Fills the file up to the limit, which lies on the grid, so that it needs no padding, and goes
  // on in the next one.
  int64_t PutStreamPiece(const std::string& piece) {
    // The offset is taken before any change of file. It stays right when the file is exactly full,
    // since the next one then starts at that same position.
    const size_t nLimit = Limit();
    const int64_t s64Offset = Position();
    for (size_t nAt = 0; nAt < piece.size();) {
      if (nLimit != 0 && m_body.size() >= nLimit) {
        NextFile();
        // A piece that merely begins at a file's edge is not split, so only a change after its
        // first bytes counts.
        if (nAt > 0) ++m_nSplitPieces;
      }
      const size_t nRoom = nLimit == 0 ? piece.size() : nLimit - m_body.size();
      m_body += piece.substr(nAt, nRoom);
      nAt += std::min(nRoom, piece.size() - nAt);
    }
    return s64Offset;
  }

  // How many stream pieces ran from one file into the next.
  size_t SplitPieces() const { return m_nSplitPieces; }

  // Closes the version's last file and returns the records of the whole chain so far, which the
  // next version has to start from.
  std::vector<std::string> Finish(const std::string& descriptors) {
    // Counted with one record more than there is, for the current file, whose record is added
    // below. It is worked out again after MakeRoom, as a change of file adds another record of 256
    // bytes.
    const auto size = [&] { return descriptors.size() + kRecord * (m_records.size() + 1) + kHead; };
    MakeRoom(size());
    const size_t nTrailer = size();
    // Pads so that body and trailer together end on the grid. With a body of 5000 bytes and a
    // trailer of 128 + 256 + 128 = 512, 2680 bytes are added and the file has 8192. The padding
    // must come before AddRecord, whose length takes it in.
    m_body.append((kGrid - (m_body.size() + nTrailer) % kGrid) % kGrid, '\xA5');
    AddRecord();
    std::string trailer = descriptors;
    for (const std::string& record : m_records) trailer += record;
    m_body += trailer + m_body.substr(0, kHead);
    Save();
    return m_records;
  }

 private:
  // The header and the metadata behind it take no logical space; only bytes past m_nMeta count.
  int64_t Position() const { return m_s64Start + static_cast<int64_t>(m_body.size() - m_nMeta); }

  // Fills in the header fields that change with each file, then seals it. Index and file number
  // follow on from the records, so both run through the whole chain and do not begin again with a
  // version.
  void StartFile() {
    Put<uint32_t>(m_head, 32, static_cast<uint32_t>(m_records.size()));
    Put<int64_t>(m_head, 56, m_s64Start);
    const uint32_t nFileNo = m_records.empty() ? 1 : Get<uint32_t>(m_records.back(), 32) + 1;
    Put<uint32_t>(m_head, 84, nFileNo);
    Seal16(m_head, 12);
    m_body = m_head;
    // One record: the backup's name; then the end of the chain.
    std::string text(m_setup.name.size() * 2, '\0');
    // Widens each character to two bytes, low byte first, which is right for plain ASCII names
    // only.
    for (size_t i = 0; i < m_setup.name.size(); ++i) text[2 * i] = m_setup.name[i];
    for (const auto& [nId, data] : {std::pair<int32_t, std::string>{1, text}, {-1, ""}}) {
      std::string header(24, '\0');
      std::memcpy(header.data(), "ADDI", 4);
      Put<int32_t>(header, 4, nId);
      Put<uint32_t>(header, 8, static_cast<uint32_t>(data.size()));
      Put<uint32_t>(header, 16, static_cast<uint32_t>(data.size()));
      // The checksum of the data lies inside the header, so it is written before the header is
      // sealed.
      Put<uint32_t>(header, 20, Crc16Of(View(data)));
      Seal16(header, 12);
      m_body += header + data;
    }
    m_nMeta = m_body.size();
  }

  // Rounds down to the grid: 10000 becomes 8192, and anything below 4096 becomes 0, which means no
  // limit.
  size_t Limit() const { return m_setup.nLimit / kGrid * kGrid; }

  void MakeRoom(size_t nLength) {
    const size_t nLimit = Limit();
    if (nLimit == 0 || m_body.size() + nLength <= nLimit) return;
    NextFile();
  }

  // The padding to the grid lies in the file's logical range, past every piece.
  void NextFile() {
    m_body.append((kGrid - m_body.size() % kGrid) % kGrid, '\xA5');
    AddRecord();
    Save();
    m_s64Start = Get<int64_t>(m_records.back(), 8) + Get<int64_t>(m_records.back(), 0);
    StartFile();
  }

  // Repeats the fields of the current header that ReadVersion later compares with the file. The
  // length is the logical one, without header and metadata, and the index equals the one StartFile
  // wrote because no record was added in between.
  void AddRecord() {
    std::string record(kRecord, '\0');
    Put<int64_t>(record, 0, Position() - m_s64Start);
    Put<int64_t>(record, 8, m_s64Start);
    Put<int64_t>(record, 16, Get<int64_t>(m_head, 48));
    Put<uint32_t>(record, 24, Get<uint32_t>(m_head, 40));
    Put<uint32_t>(record, 28, static_cast<uint32_t>(m_records.size()));
    Put<uint32_t>(record, 32, Get<uint32_t>(m_head, 84));
    Put<uint32_t>(record, 36, Get<uint32_t>(m_head, 36));
    Seal64(record, 172);
    m_records.push_back(record);
  }

  // Parts are numbered from 1 within each version, since every version has a writer of its own.
  void Save() {
    const std::string name = m_stem + "_v" + std::to_string(++m_nPart) + ".tvd";
    std::ofstream(m_folder / name, std::ios::binary)
        .write(m_body.data(), static_cast<std::streamsize>(m_body.size()));
  }

  const std::filesystem::path& m_folder;
  const ChainSetup& m_setup;
  std::string m_head;
  std::vector<std::string> m_records;
  std::string m_stem;
  std::string m_body;
  size_t m_nMeta = 0;
  int64_t m_s64Start = 0;
  int m_nPart = 0;
  size_t m_nSplitPieces = 0;
};

// Stores a stream as chunks of at most 256 KiB of plain data, each behind a 24-byte header, and
// returns its sealed descriptor: plain length, start and end. 600000 bytes make chunks of 262144,
// 262144 and 75712.
std::string StreamOf(VersionWriter& writer, const std::string& plain) {
  std::string descriptor(64, '\0');
  Put<int64_t>(descriptor, 0, static_cast<int64_t>(plain.size()));
  int64_t s64Start = -1;
  for (size_t nAt = 0; nAt < plain.size(); nAt += 0x40000) {
    const std::string part = plain.substr(nAt, 0x40000);
    const std::string packed = Deflate(part);
    std::string header(24, '\0');
    Put<uint32_t>(header, 0, static_cast<uint32_t>(part.size()));
    Put<uint32_t>(header, 4, static_cast<uint32_t>(packed.size()));
    Put<uint64_t>(header, 8, Crc64Of(View(part)));
    Seal64(header, 16);
    const int64_t s64At = writer.PutStreamPiece(header);
    if (s64Start < 0) s64Start = s64At;
    // A chunk that does not shrink is stored plain, though its header still holds the packed
    // length. The reader tells the two apart by comparing both lengths, so equal lengths must mean
    // plain.
    writer.PutStreamPiece(packed.size() < part.size() ? packed : part);
  }
  // An empty piece writes nothing and yields the current position. An empty stream thus gets the
  // same start and end.
  const int64_t s64End = writer.PutStreamPiece("");
  Put<int64_t>(descriptor, 8, s64Start < 0 ? s64End : s64Start);
  Put<int64_t>(descriptor, 16, s64End);
  Seal64(descriptor, 24);
  return descriptor;
}

}  // namespace

// The seed comes from m_setup because the parameter has been moved from by then; this needs
// m_setup to be declared before m_random.
BlockChainWriter::BlockChainWriter(std::filesystem::path folder, ChainSetup setup)
    : m_folder(std::move(folder)), m_setup(std::move(setup)), m_random(m_setup.nSeed) {}

// The random draws come in a fixed sequence, so a seed and a series of calls settle the contents.
// A draw added or moved here changes every version after it.
uint64_t BlockChainWriter::Add(char type) {
  const uint32_t nType = type == 'I' ? 0x4000u : type == 'D' ? 0x8000u : 0u;
  const uint32_t nSerial = static_cast<uint32_t>(m_versions.size()) + 1;
  const uint64_t u64Stamp = MakeStamp(nSerial);
  const Version* pParent = nullptr;
  // An 'I' builds on the newest version of whatever type, a 'D' on the newest full one, and a full
  // one on nothing. Without a fitting version pParent stays null and the new version gets nItems
  // items. The pointer is good until m_versions grows at the end.
  for (auto it = m_versions.rbegin(); it != m_versions.rend() && nType != 0; ++it) {
    if (nType == 0x4000 || it->nType == 0) {
      pParent = &*it;
      break;
    }
  }
  const bool bKeyed = !m_setup.password.empty();
  std::string head(kHead, '\0');
  std::memcpy(head.data(), m_setup.nKind == 2 ? "HIMG" : "IIMG", 4);
  Put<uint32_t>(head, 4, 128);
  Put<uint32_t>(head, 8, m_setup.nKind == 2 ? 0x20003 : 0x20145);
  std::memset(head.data() + 16, m_setup.nChainIdByte, 16);
  Put<uint32_t>(head, 36, nSerial + 10);
  Put<uint32_t>(head, 40, nType);
  head[45] = bKeyed ? 1 : 0;
  head[46] = static_cast<char>(nType == 0x4000 ? 1 : nType == 0x8000 ? 2 : 0);
  head[47] = 4;
  Put<uint64_t>(head, 48, u64Stamp);
  if (bKeyed) {
    const Md5Hash verifier = Md5Digest(Md5Digest(TextBytes(m_setup.password)));
    std::memcpy(head.data() + 64, verifier.data(), 16);
  }
  // Names the parent by the chain-wide index of its last file. A first version of two files has
  // two records, so a child of it stores 1; -1 stands for no parent.
  Put<int32_t>(head, 88, pParent ? static_cast<int32_t>(pParent->records.size() - 1) : -1);
  const char* szType = nType == 0x4000 ? "Inc" : nType == 0x8000 ? "Diff" : "Full";
  const std::string stem =
      m_setup.name + "_2025" + std::to_string(1000 + nSerial).substr(2) + "01_" + szType;
  // The records come from the newest version even if the parent is an older one, because the new
  // files follow all earlier ones in the logical space.
  VersionWriter writer(m_folder, m_setup, head,
                       m_versions.empty() ? std::vector<std::string>{} : m_versions.back().records,
                       int64_t{1} << 20, stem);

  Version version{u64Stamp, nType, {}, {}};
  std::uniform_real_distribution<double> chance(0, 1);
  if (pParent) {
    for (const std::string& entry : pParent->entries) {
      if (chance(m_random) >= m_setup.dDrop) version.entries.push_back(entry);
    }
  }
  // With 30 items a child adds 1 to 10 new ones; max keeps the divisor from being zero when nItems
  // is below 3.
  size_t nNew = pParent ? 1 + m_random() % std::max<size_t>(1, m_setup.nItems / 3) : m_setup.nItems;
  if (m_setup.bEvenItems && pParent) nNew = std::max<size_t>(1, m_setup.nItems / 10);
  for (size_t i = 0; i < nNew; ++i) {
    const auto nLength = static_cast<uint32_t>(
        m_setup.bEvenItems ? m_setup.nItemSize : 1 + m_random() % m_setup.nItemSize);
    // With a password the stored data is filled up to a multiple of 16, while the entry keeps the
    // unpadded length: 20 bytes take 32. The bytes are random in both cases.
    std::string data(bKeyed ? (nLength + 15) / 16 * 16 : nLength, '\0');
    for (char& c : data) c = static_cast<char>(m_random());
    std::string entry(kEntry, '\0');
    // The reader takes the length from the low 24 bits and ends the table at a length of zero, so
    // nItemSize must lie between 1 and 0xFFFFFF.
    Put<uint32_t>(entry, 0, nLength | (bKeyed ? 1u << 29 : 0u));
    Put<int64_t>(entry, 4, writer.PutPiece(data));
    // Serial and item number together form the 8-byte tag that the reader reports, unique for each
    // new item within the chain.
    Put<uint32_t>(entry, 12, nSerial);
    Put<uint32_t>(entry, 16, static_cast<uint32_t>(i));
    version.entries.push_back(entry);
  }
  // Brings back entries of the version before the newest that this one lacks; their data still
  // lies in the older files, so only the entries are added. The request is used up even when there
  // are fewer than two versions.
  if (std::exchange(m_bRevive, false) && m_versions.size() >= 2) {
    const std::vector<std::string>& older = m_versions[m_versions.size() - 2].entries;
    for (const std::string& entry : older) {
      if (std::ranges::find(version.entries, entry) == version.entries.end()) {
        version.entries.push_back(entry);
      }
    }
  }
  // In about one version of three, one entry is listed twice, so two entries share a chunk and a
  // tag.
  if (m_random() % 3 == 0 && !version.entries.empty()) {
    version.entries.push_back(version.entries[m_random() % version.entries.size()]);
  }
  if (m_setup.bEvenItems) std::ranges::shuffle(version.entries, m_random);
  std::string table;
  for (const std::string& entry : version.entries) table += entry;
  // Changes only the bytes to be stored; version.entries, from which later versions inherit, is
  // left alone.
  if (m_setup.forgeTable) m_setup.forgeTable(m_versions.size(), table);
  std::string index(1 + m_random() % 3000, '\0');
  for (char& c : index) c = static_cast<char>('a' + m_random() % 4);
  std::string tableDescriptor;
  std::string indexDescriptor;
  // Only the place of the streams in the logical space changes. The descriptors passed to Finish
  // stay in the order index, table, which the reader relies on.
  if (m_setup.bIndexFirst) {
    indexDescriptor = StreamOf(writer, index);
    tableDescriptor = StreamOf(writer, table);
  } else {
    tableDescriptor = StreamOf(writer, table);
    indexDescriptor = StreamOf(writer, index);
  }
  version.records = writer.Finish(indexDescriptor + tableDescriptor);
  m_nSplitPieces += writer.SplitPieces();
  m_versions.push_back(std::move(version));
  return u64Stamp;
}

namespace {

// The header is kept apart from the data because ReadChain fills it up to full length, even for a
// file too short to hold one.
struct ChainFile {
  std::filesystem::path path;
  std::string data;
  std::string head;
  size_t nMeta = 0;

  uint32_t Index() const { return Get<uint32_t>(head, 32); }
  uint64_t Stamp() const { return Get<uint64_t>(head, 48); }
};

struct Damage {
  std::string text;
};

void Need(bool bCondition, const std::string& text) {
  if (!bCondition) throw Damage{text};
}

// Walks the records behind the header up to the one with id -1 and returns where the logical data
// begins. For a two-letter name that is 128 + 24 + 4 + 24 = 180.
size_t MeasureMeta(const ChainFile& file) {
  for (size_t nAt = kHead;;) {
    const std::string header = file.data.substr(nAt, 24);
    Need(header.size() == 24 && IsSealed16(header, 12),
         file.path.filename().string() + ": bad record");
    nAt += 24;
    if (Get<int32_t>(header, 4) == -1) return nAt;
    nAt += Get<uint32_t>(header, 8);
  }
}

// Restores one version from its own files, ordered by index, and from whatever older files its
// offsets lead to. Throws Damage at the first rule that is broken, or std::out_of_range from a
// substr that starts past the end.
VersionContent ReadVersion(std::vector<const ChainFile*> own,
                           const std::map<uint32_t, const ChainFile*>& byIndex, uint32_t nKind) {
  const ChainFile& last = *own.back();
  VersionContent content;
  content.u64Stamp = last.Stamp();
  content.nType = Get<uint32_t>(last.head, 40);
  for (const ChainFile* pFile : own) {
    const std::string name = pFile->path.filename().string();
    Need(IsSealed16(pFile->head, 12), name + ": bad header checksum");
    Need(pFile->head.substr(0, 4) == (nKind == 2 ? "HIMG" : "IIMG"), name + ": bad magic");
    Need(pFile->data.size() % kGrid == 0, name + ": not on the grid");
    Need(Get<uint32_t>(pFile->head, 36) == Get<uint32_t>(last.head, 36) &&
             Get<uint32_t>(pFile->head, 88) == Get<uint32_t>(last.head, 88),
         name + ": version or parent differs from the version's last file");
  }
  const size_t nCount = last.Index() + 1;
  // Besides the records there must be room for three times 128 bytes: the header, the two
  // descriptors and the header copy.
  Need(last.data.size() >= kHead * 3 + kRecord * nCount, "no trailer");
  std::string copy = last.data.substr(last.data.size() - kHead);
  // The checksum field is taken over from the header, so the comparison covers all the other
  // bytes.
  Put<uint32_t>(copy, 12, Get<uint32_t>(last.head, 12));
  Need(copy == last.head, last.path.filename().string() + ": no copy of its header at the end");
  // The trailer is found from the end of the file. With two records in 8192 bytes the list starts
  // at 7552 and the descriptors at 7424.
  const size_t nList = last.data.size() - kHead - kRecord * nCount;
  std::vector<std::string> records;
  for (size_t i = 0; i < nCount; ++i) {
    records.push_back(last.data.substr(nList + i * kRecord, kRecord));
    const std::string& record = records.back();
    Need(IsSealed64(record, 172), "bad record checksum");
    Need(Get<uint32_t>(record, 28) == i, "records out of order");
    // Far beyond any chain; below it no sum of a start and a length overflows.
    constexpr int64_t kFar = int64_t{1} << 61;
    Need(Get<int64_t>(record, 8) >= -kFar && Get<int64_t>(record, 8) <= kFar &&
             Get<int64_t>(record, 0) >= 0 && Get<int64_t>(record, 0) <= kFar,
         "a record lies beyond any chain");
    // Starts may leave gaps but must not run into the range before, so that an offset belongs to
    // one file at most.
    if (i > 0) {
      const std::string& before = records[i - 1];
      Need(Get<int64_t>(before, 8) + Get<int64_t>(before, 0) <= Get<int64_t>(record, 8) &&
               Get<uint32_t>(before, 32) < Get<uint32_t>(record, 32),
           "records overlap");
    }
    // A record may outlive its file, as older files can be deleted. That is an error only once a
    // read needs the file.
    if (const auto found = byIndex.find(static_cast<uint32_t>(i)); found != byIndex.end()) {
      const std::string& head = found->second->head;
      Need(Get<int64_t>(record, 8) == Get<int64_t>(head, 56) &&
               Get<uint32_t>(record, 32) == Get<uint32_t>(head, 84) &&
               Get<uint32_t>(record, 36) == Get<uint32_t>(head, 36) &&
               Get<uint64_t>(record, 16) == Get<uint64_t>(head, 48) &&
               Get<uint32_t>(record, 24) == Get<uint32_t>(head, 40) &&
               Get<uint32_t>(record, 40) == Get<uint32_t>(head, 80),
           found->second->path.filename().string() + ": header disagrees with its record");
    }
  }
  // Collects nLength bytes from a logical offset, going on in the next file where a range ends, as
  // stream pieces may be split. Ranges are half open, so each round takes at least one byte and
  // the loop ends.
  const auto read = [&](int64_t s64Offset, size_t nLength) {
    std::string out;
    while (out.size() < nLength) {
      const auto record = std::ranges::find_if(records, [&](const std::string& r) {
        return s64Offset >= Get<int64_t>(r, 8) &&
               s64Offset < Get<int64_t>(r, 8) + Get<int64_t>(r, 0);
      });
      Need(record != records.end(), "an offset lies in no file");
      const auto file = byIndex.find(Get<uint32_t>(*record, 28));
      Need(file != byIndex.end(), "an offset lies in a deleted file");
      const int64_t s64End = Get<int64_t>(*record, 8) + Get<int64_t>(*record, 0);
      const size_t nPiece =
          std::min<size_t>(nLength - out.size(), static_cast<size_t>(s64End - s64Offset));
      const size_t nAt =
          file->second->nMeta + static_cast<size_t>(s64Offset - Get<int64_t>(*record, 8));
      Need(nAt + nPiece <= file->second->data.size(), "a read passes a file's end");
      out += file->second->data.substr(nAt, nPiece);
      s64Offset += static_cast<int64_t>(nPiece);
    }
    return out;
  };
  // Reads the stream of descriptor 0 (index) or 1 (table), both of which lie right before the
  // record list.
  const auto stream = [&](size_t nDescriptor) {
    const std::string descriptor = last.data.substr(nList - 128 + nDescriptor * 64, 64);
    Need(IsSealed64(descriptor, 24), "bad stream descriptor");
    std::string plain;
    int64_t s64At = Get<int64_t>(descriptor, 8);
    while (s64At < Get<int64_t>(descriptor, 16)) {
      const std::string header = read(s64At, 24);
      Need(IsSealed64(header, 16), "bad chunk header");
      const auto nPlain = Get<uint32_t>(header, 0);
      const auto nStored = Get<uint32_t>(header, 4);
      // The smaller of the two lengths is what was really stored: the packed data if it shrank,
      // the plain data otherwise.
      const std::string payload = read(s64At + 24, std::min(nPlain, nStored));
      s64At += 24 + static_cast<int64_t>(payload.size());
      std::string part(nPlain, '\0');
      if (nStored < nPlain) {
        uLongf nLength = nPlain;
        Need(uncompress(reinterpret_cast<Bytef*>(part.data()), &nLength,
                        reinterpret_cast<const Bytef*>(payload.data()),
                        static_cast<uLong>(payload.size())) == Z_OK &&
                 nLength == nPlain,
             "a chunk does not inflate");
      } else {
        part = payload;
      }
      Need(Crc64Of(View(part)) == Get<uint64_t>(header, 8), "bad chunk checksum");
      plain += part;
    }
    // The last chunk has to end exactly at the stored end; one that runs past it leaves the loop
    // as well.
    Need(s64At == Get<int64_t>(descriptor, 16), "a stream ends elsewhere");
    return plain;
  };
  const std::string table = stream(1);
  content.indexDigest = Digest(stream(0));
  const bool bKeyed = last.head[45] != 0;
  for (size_t nAt = 0; nAt + kEntry <= table.size(); nAt += kEntry) {
    const auto nWord = Get<uint32_t>(table, nAt);
    const uint32_t nLength = nWord & 0xFFFFFF;
    if (nLength == 0) break;
    const size_t nPadded = bKeyed ? (nLength + 15) / 16 * 16 : nLength;
    // The digest covers the data as stored, padding included, and the tag is the last 8 bytes of
    // the entry.
    content.items.emplace_back(table.substr(nAt + 12, 8),
                               Digest(read(Get<int64_t>(table, nAt + 4), nPadded)));
  }
  return content;
}

VersionContent Broken(uint64_t u64Stamp, std::string problem) {
  VersionContent broken;
  broken.u64Stamp = u64Stamp;
  broken.problem = std::move(problem);
  return broken;
}

}  // namespace

// Returns one result for each stamp found, oldest first. A version that fails carries its problem
// in the result, so the others are still read.
std::vector<VersionContent> ReadChain(const std::filesystem::path& folder, uint32_t nKind) {
  std::vector<ChainFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".tvd") continue;
    ChainFile file{entry.path(), ReadFile(entry.path()), {}, 0};
    file.head = file.data.substr(0, kHead);
    file.head.resize(kHead);
    files.push_back(std::move(file));
  }
  // Puts the files of a version side by side with the highest index last, where ReadVersion
  // expects the trailer. The map below points into this vector, so it must not be sorted or grown
  // afterwards.
  std::ranges::sort(files, {}, [](const ChainFile& f) { return std::pair(f.Stamp(), f.Index()); });
  std::map<uint32_t, const ChainFile*> byIndex;
  for (ChainFile& file : files) {
    // A damaged file does not end the reading here; it stays in the list so that its version is
    // still reported.
    try {
      file.nMeta = MeasureMeta(file);
    } catch (const Damage&) {
    } catch (const std::out_of_range&) {  // a length that leads outside the file
    }
    // If two files claim the same index, emplace keeps the first, which is the one with the older
    // stamp.
    byIndex.emplace(file.Index(), &file);
  }
  std::vector<VersionContent> versions;
  for (size_t nFirst = 0; nFirst < files.size();) {
    size_t nEnd = nFirst;
    std::vector<const ChainFile*> own;
    while (nEnd < files.size() && files[nEnd].Stamp() == files[nFirst].Stamp())
      own.push_back(&files[nEnd++]);
    try {
      // Damage has no standard base class, so it needs a catch of its own beside the one for
      // substr.
      versions.push_back(ReadVersion(own, byIndex, nKind));
    } catch (const Damage& damage) {
      versions.push_back(Broken(files[nFirst].Stamp(), damage.text));
    } catch (const std::out_of_range&) {
      versions.push_back(Broken(files[nFirst].Stamp(), "a length leads outside a file"));
    }
    nFirst = nEnd;
  }
  return versions;
}

std::map<uint64_t, VersionContent> ByStamp(const std::vector<VersionContent>& versions) {
  std::map<uint64_t, VersionContent> map;
  for (const VersionContent& version : versions) map[version.u64Stamp] = version;
  return map;
}

}  // namespace fenwock::test
