#include "support/Forgery/FieldForgery.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <utility>

namespace fenwock::test {
namespace {

int64_t PlaceIn(std::fstream& file, int64_t s64Place) {
  if (s64Place >= 0) return s64Place;
  file.seekg(0, std::ios::end);
  return static_cast<int64_t>(file.tellg()) + s64Place;
}

std::string ReadRecord(const std::filesystem::path& path, int64_t s64Place, size_t nSize) {
  std::fstream file(path, std::ios::binary | std::ios::in);
  file.seekg(PlaceIn(file, s64Place));
  std::string bytes(nSize, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(nSize));
  if (!file) throw std::runtime_error("cannot read a record of " + path.string());
  return bytes;
}

void WriteRecord(const std::filesystem::path& path, int64_t s64Place, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(PlaceIn(file, s64Place));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write a record of " + path.string());
}

bool IsInteger(size_t nWidth) { return nWidth <= sizeof(uint64_t); }

uint64_t Load(std::string_view bytes) {
  uint64_t u64 = 0;
  for (size_t i = bytes.size(); i-- > 0;) u64 = u64 << 8 | static_cast<uint8_t>(bytes[i]);
  return u64;
}

std::string Store(uint64_t u64, size_t nWidth) {
  std::string bytes(nWidth, '\0');
  for (size_t i = 0; i < nWidth; ++i) bytes[i] = static_cast<char>(u64 >> (8 * i));
  return bytes;
}

}  // namespace

std::vector<WrongValue> WrongValuesOf(const RecordField& field, const std::string& truth,
                                      const std::string& other) {
  std::vector<WrongValue> values;
  if (IsInteger(field.nWidth)) {
    const uint64_t u64True = Load(truth);
    const uint64_t u64Largest = field.nWidth == 8 ? std::numeric_limits<uint64_t>::max()
                                                  : (uint64_t{1} << (8 * field.nWidth)) - 1;
    const auto step = static_cast<uint64_t>(field.s64Step);
    const std::pair<const char*, uint64_t> table[] = {
        {"0", 0},
        {"1", 1},
        {"the largest", u64Largest},
        {"the largest signed", u64Largest >> 1},
        {"one more", u64True + 1},
        {"one less", u64True - 1},
        {"a step more", u64True + step},
        {"a step less", u64True - step},
    };
    for (const auto& [szWhat, u64] : table) values.push_back({szWhat, Store(u64, field.nWidth)});
  } else {
    std::string flipped = truth;
    flipped[0] = static_cast<char>(flipped[0] ^ 1);
    values.push_back({"all 0", std::string(field.nWidth, '\0')});
    values.push_back({"all 0xFF", std::string(field.nWidth, '\xFF')});
    values.push_back({"one bit changed", flipped});
  }
  if (!other.empty()) values.push_back({"the other record's", other});
  std::vector<WrongValue> wrong;
  for (const WrongValue& value : values) {
    const bool bSeen = std::ranges::any_of(
        wrong, [&](const WrongValue& seen) { return seen.bytes == value.bytes; });
    if (value.bytes != truth && !bSeen) wrong.push_back(value);
  }
  return wrong;
}

namespace {

// Writes the value into the chosen copies of the record, each sealed again.
std::function<void()> Writer(const SealedRecord& record, const RecordField& field,
                             std::string wrong, std::vector<int64_t> copies) {
  return [record, field, value = std::move(wrong), places = std::move(copies)] {
    for (const int64_t s64Place : places) {
      std::string bytes = ReadRecord(record.file, s64Place, record.pLayout->nSize);
      bytes.replace(field.nOffset, field.nWidth, value);
      record.pLayout->seal(bytes);
      WriteRecord(record.file, s64Place, bytes);
    }
  };
}

}  // namespace

std::vector<Forgery> FieldForgeries(const std::vector<SealedRecord>& records) {
  std::vector<std::string> read;
  for (const SealedRecord& record : records) {
    read.push_back(ReadRecord(record.file, record.places.front(), record.pLayout->nSize));
  }
  std::vector<Forgery> forgeries;
  for (size_t nRecord = 0; nRecord < records.size(); ++nRecord) {
    const SealedRecord& record = records[nRecord];
    for (const RecordField& field : record.pLayout->fields) {
      const std::string truth = read[nRecord].substr(field.nOffset, field.nWidth);
      // The same field of the next record of the same layout that holds another value in it.
      std::string other;
      for (size_t i = 1; i < records.size() && other.empty(); ++i) {
        const size_t nOther = (nRecord + i) % records.size();
        if (records[nOther].pLayout != record.pLayout) continue;
        const std::string value = read[nOther].substr(field.nOffset, field.nWidth);
        if (value != truth) other = value;
      }
      const std::string prefix = record.name + ", " + field.szName + ": ";
      const std::vector<WrongValue> values = WrongValuesOf(field, truth, other);
      for (const WrongValue& value : values) {
        forgeries.push_back(
            {prefix + value.what, Writer(record, field, value.bytes, record.places)});
      }
      if (record.places.size() < 2 || values.empty()) continue;
      // A copy alone is the damage that a copy is there for: the nearest wrong value shows it.
      const auto nearest = std::ranges::find_if(values, [](const WrongValue& candidate) {
        return candidate.what == "one more" || candidate.what == "one bit changed";
      });
      const WrongValue& alone = nearest == values.end() ? values.front() : *nearest;
      for (size_t nCopy = 0; nCopy < record.places.size(); ++nCopy) {
        forgeries.push_back({prefix + alone.what + ", in copy " + std::to_string(nCopy) + " alone",
                             Writer(record, field, alone.bytes, {record.places[nCopy]})});
      }
    }
  }
  return forgeries;
}

std::vector<TableForgery> TableForgeries(const std::map<size_t, std::string>& tables,
                                         const RecordLayout& entry) {
  std::vector<TableForgery> forgeries;
  for (const auto& [nVersion, table] : tables) {
    const size_t nEntries = table.size() / entry.nSize;
    if (nEntries == 0) continue;
    for (const size_t nEntry : {size_t{0}, nEntries - 1}) {
      for (const RecordField& field : entry.fields) {
        const size_t nAt = nEntry * entry.nSize + field.nOffset;
        const size_t nOther = ((nEntry + 1) % nEntries) * entry.nSize + field.nOffset;
        for (const WrongValue& value : WrongValuesOf(field, table.substr(nAt, field.nWidth),
                                                     table.substr(nOther, field.nWidth))) {
          forgeries.push_back({"version " + std::to_string(nVersion) + ", entry " +
                                   std::to_string(nEntry) + ", " + field.szName + ": " + value.what,
                               nVersion, nAt, value.bytes});
        }
      }
    }
  }
  return forgeries;
}

std::string FaultsBeyond(const std::vector<std::string>& faults,
                         const std::vector<std::string>& open) {
  std::string beyond;
  std::vector<bool> shown(open.size(), false);
  for (const std::string& fault : faults) {
    bool bOpen = false;
    for (size_t i = 0; i < open.size(); ++i) {
      if (fault.find(open[i]) == std::string::npos) continue;
      shown[i] = true;
      bOpen = true;
    }
    if (!bOpen) beyond += fault + "\n";
  }
  for (size_t i = 0; i < open.size(); ++i) {
    if (!shown[i]) beyond += "no longer shows: " + open[i] + "\n";
  }
  return beyond;
}

}  // namespace fenwock::test
