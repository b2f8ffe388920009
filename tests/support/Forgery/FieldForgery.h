// Forgeries of whole, sealed records: one field of a record set to a wrong value, and the record
// sealed again as its writer seals it, so that no checksum shows the change. Each family describes
// where its records lie and which fields they have; the tables of wrong values are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fenwock::test {

// One field of a record. Fields of up to 8 bytes are little-endian integers; longer ones are
// bytes.
struct RecordField {
  const char* szName;
  size_t nOffset;
  size_t nWidth;
  int64_t s64Step = 0;  // a block or a chunk, for a field that places or counts bytes; 0 for none
};

// The fields of one layout of record, and how its writer seals it.
struct RecordLayout {
  const char* szName;
  size_t nSize;
  std::vector<RecordField> fields;
  std::function<void(std::string& record)> seal;  // sets the record's checksum
};

// A field of a record type, by its name in the type.
#define FENWOCK_RECORD_FIELD(Record, member, step) \
  RecordField { #member, offsetof(Record, member), sizeof(Record::member), step }

// The seal of a record type, as its writer's own call sets it.
template <class Record>
std::function<void(std::string&)> SealedBy(void (*seal)(Record&)) {
  return [seal](std::string& bytes) {
    Record record{};
    std::memcpy(&record, bytes.data(), sizeof record);
    seal(record);
    std::memcpy(bytes.data(), &record, sizeof record);
  };
}

// A record of a file, at one place or more: a head and its copy at the end.
struct SealedRecord {
  std::string name;  // which record of which file, for the trace
  const RecordLayout* pLayout;
  std::filesystem::path file;
  std::vector<int64_t> places;  // from the start of the file, or from its end when below 0
};

struct Forgery {
  std::string name;
  std::function<void()> apply;
};

// A value that a field should not hold, with what it is.
struct WrongValue {
  std::string what;
  std::string bytes;
};

// The table of wrong values of a field whose true bytes are given: 0, 1, the largest value, the
// true value plus and minus one and plus and minus a step, and the other value where there is one;
// for a field of bytes: all 0, all 0xFF, one bit changed, and the other bytes. A value equal to the
// true one is left out.
std::vector<WrongValue> WrongValuesOf(const RecordField& field, const std::string& truth,
                                      const std::string& other);

// Every field of every record, each set to every value of its table in all copies at once (the
// copies stay equal), and set to one wrong value in each copy alone where there are several. The
// other value of a field is the one that the same field holds in the next record of the same
// layout. The true values are read here, from the chain as it is; each forgery then writes its
// bytes into that chain, or into a copy of it restored to the same bytes.
std::vector<Forgery> FieldForgeries(const std::vector<SealedRecord>& records);

// One wrong field in one entry of a version's stored table: what a writer's fault leaves.
struct TableForgery {
  std::string name;
  size_t nVersion;
  size_t nAt;  // in the table
  std::string bytes;

  // The change itself, for the hook of a chain's writer that sees each table as it is stored.
  void Apply(size_t nVersionStored, std::string& table) const {
    if (nVersionStored == nVersion) table.replace(nAt, bytes.size(), bytes);
  }
};

// Every field of the first and the last entry of each table given, by version, each set to every
// value of its table; the other value is the same field of the entry after it.
std::vector<TableForgery> TableForgeries(const std::map<size_t, std::string>& tables,
                                         const RecordLayout& entry);

// The faults that a table of forgeries showed, one a line, held against those known to be open:
// what a fault's line holds one of them is open, and every open one has to show still, so that a
// mend takes it off the list. Empty when both hold; else the faults that are not open, and the
// open ones that no longer show.
std::string FaultsBeyond(const std::vector<std::string>& faults,
                         const std::vector<std::string>& open);

}  // namespace fenwock::test
