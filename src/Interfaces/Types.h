// The vocabulary of every other header: fixed text fields, byte arrays, and for code with a
// standard library also wide text and byte ranges.
//
// The records need nothing but the fixed-width types, so that a compiler without a standard library
// can check their layout. What a standard library gives, a record only has as member functions,
// which take no room in it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if __has_include(<string_view>)
#define QX_HAS_STANDARD_LIBRARY 1
#include <algorithm>
#include <bit>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#endif

namespace fenwock {

#ifdef QX_HAS_STANDARD_LIBRARY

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

#endif

// A text field of N characters inside a record.
template <size_t N>
struct FixedText {
  static constexpr size_t kCapacity = N;

#ifdef QX_HAS_STANDARD_LIBRARY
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
#endif

  char16_t sz[N];
};

// N bytes that a record keeps as one value.
template <size_t N>
struct ByteArray {
  constexpr size_t size() const { return N; }
  constexpr uint8_t* data() { return bytes; }
  constexpr const uint8_t* data() const { return bytes; }
  constexpr uint8_t* begin() { return bytes; }
  constexpr const uint8_t* begin() const { return bytes; }
  constexpr uint8_t* end() { return bytes + N; }
  constexpr const uint8_t* end() const { return bytes + N; }
  constexpr uint8_t& operator[](size_t n) { return bytes[n]; }
  constexpr const uint8_t& operator[](size_t n) const { return bytes[n]; }
  friend constexpr bool operator==(const ByteArray&, const ByteArray&) = default;

  uint8_t bytes[N];
};

// Capacities of the suite's two kinds of path field, terminator included.
inline constexpr size_t kMaxPath = 260;
inline constexpr size_t kMaxImgPath = 272;

using ImgPath = FixedText<kMaxImgPath>;
using Guid = ByteArray<16>;

// The 8-byte handle of a user's token; null means the process's own identity.
enum class TokenHandle : uint64_t { Null = 0 };

enum class SeekOrigin : uint32_t { Begin = 0, Current = 1, End = 2 };

}  // namespace fenwock
