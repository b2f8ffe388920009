// The vocabulary of every other header: wide text, byte ranges and fixed text fields.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace fenwock {

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and are read in place");

// All text is UTF-16, and all paths have backslashes, on every system.
using WString = std::u16string;
using WStringView = std::u16string_view;

using Bytes = std::span<uint8_t>;
using ConstBytes = std::span<const uint8_t>;

// A type whose bytes are all of its value: plain, and without padding.
template <class T>
concept StoredRecord = std::has_unique_object_representations_v<T> && !std::is_pointer_v<T>;

template <StoredRecord T>
ConstBytes BytesOf(const T& record) {
  return {reinterpret_cast<const uint8_t*>(&record), sizeof(T)};
}

template <StoredRecord T>
Bytes WritableBytesOf(T& record) {
  return {reinterpret_cast<uint8_t*>(&record), sizeof(T)};
}

// The UTF-16LE bytes of a text, without a terminator.
inline ConstBytes TextBytes(WStringView text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size() * sizeof(char16_t)};
}

// A text field of N characters inside a record.
template <size_t N>
struct FixedText {
  static constexpr size_t kCapacity = N;

  // Up to the terminator; a field from a file may have none.
  WStringView View() const { return {sz, static_cast<size_t>(std::find(sz, sz + N, u'\0') - sz)}; }
  WString Str() const { return WString(View()); }

  // False, with the field unchanged, when the text and its terminator do not fit.
  [[nodiscard]] bool Assign(WStringView text) {
    if (text.size() >= N) return false;
    AssignTruncated(text);
    return true;
  }

  // For texts that are only shown; never for a path.
  void AssignTruncated(WStringView text) { std::fill(sz + text.copy(sz, N - 1), sz + N, u'\0'); }

  char16_t sz[N];
};

// Capacities of the suite's two kinds of path field, terminator included.
inline constexpr size_t kMaxPath = 260;
inline constexpr size_t kMaxImgPath = 272;

using ImgPath = FixedText<kMaxImgPath>;
using Guid = std::array<uint8_t, 16>;

// The 8-byte handle of a user's token; null means the process's own identity.
enum class TokenHandle : uint64_t { Null = 0 };

enum class SeekOrigin : uint32_t { Begin = 0, Current = 1, End = 2 };

}  // namespace fenwock
