// The registration resource's bytes, described once and built from the effect's identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/effect_identity.h"

namespace vox {

inline constexpr std::uint16_t kPiplResourceId = 16000;
inline constexpr std::uint16_t kPiplLanguage = 1033;  // English, United States

namespace pipl_detail {

// Little-endian throughout. A four-character code is an integer whose first
// character is its most significant byte, so its characters land reversed.
class Writer {
 public:
  constexpr void U16(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFu));
  }
  constexpr void U32(std::uint32_t v) {
    U16(v & 0xFFFFu);
    U16(v >> 16);
  }
  constexpr void Code(const char (&code)[5]) {
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(code[i]));
  }
  // Data are padded to a multiple of 4 from their own start, not the file's.
  constexpr void ZeroFillTo4() {
    while ((bytes.size() - data_start_) % 4 != 0) bytes.push_back(0);
  }

  // Each property: vendor, key, id 0, declared length, data, fill to 4.
  constexpr void Long(const char (&key)[5], std::uint32_t value) {
    Property(key, 4);
    U32(value);
  }
  constexpr void Short(const char (&key)[5], std::uint16_t value) {
    Property(key, 2);  // declared 2, filled to 4
    U16(value);
    ZeroFillTo4();
  }
  constexpr void Versions(const char (&key)[5], std::uint16_t major, std::uint16_t minor) {
    Property(key, 4);
    U16(major);
    U16(minor);
  }
  constexpr void Kind(const char (&key)[5], const char (&code)[5]) {
    Property(key, 4);
    Code(code);
  }
  // Length byte, text, zero fill; the declared length counts the fill.
  template <std::size_t N>
  constexpr void Counted(const char (&key)[5], const char (&text)[N]) {
    static_assert(N - 1 <= 255, "a counted string holds at most 255 bytes");
    Property(key, RoundUp4(1 + (N - 1)));
    bytes.push_back(static_cast<std::uint8_t>(N - 1));
    Text(text);
    ZeroFillTo4();
  }
  // Text, its terminating zero, zero fill; the declared length counts both.
  template <std::size_t N>
  constexpr void Terminated(const char (&key)[5], const char (&text)[N]) {
    Property(key, RoundUp4(N));
    Text(text);
    bytes.push_back(0);
    ZeroFillTo4();
  }

  std::vector<std::uint8_t> bytes;
  std::uint32_t count = 0;

 private:
  static constexpr std::uint32_t RoundUp4(std::size_t n) {
    return static_cast<std::uint32_t>((n + 3) / 4 * 4);
  }
  template <std::size_t N>
  constexpr void Text(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) bytes.push_back(static_cast<std::uint8_t>(text[i]));
  }
  constexpr void Property(const char (&key)[5], std::uint32_t declared_length) {
    Code("8BIM");
    Code(key);
    U32(0);
    U32(declared_length);
    data_start_ = bytes.size();
    ++count;
  }

  std::size_t data_start_ = 0;
};

}  // namespace pipl_detail

// The whole resource: header word 1, list version 0, property count, then the
// properties in the order the host reads them.
constexpr std::vector<std::uint8_t> BuildPipl() {
  pipl_detail::Writer w;
  w.U16(1);
  w.U32(0);
  w.U32(0);  // property count, patched below
  w.Kind("kind", "eFKT");
  w.Counted("name", kDisplayName);
  w.Counted("catg", kCategory);
  w.Terminated("8664", kEntryName);
  w.Versions("ePVR", 2, 0);   // property list format 2.0
  w.Versions("eSVR", 13, 0);  // effect interface 13.0
  w.Long("eVER", kEffectVersion);
  w.Short("eINF", 0);
  w.Long("eGLO", static_cast<std::uint32_t>(kGlobalOutFlags));
  w.Long("eGL2", static_cast<std::uint32_t>(kGlobalOutFlags2));
  w.Counted("eMNA", kMatchName);
  w.Long("aeFL", 0);
  for (int i = 0; i < 4; ++i) w.bytes[6 + i] = static_cast<std::uint8_t>(w.count >> (8 * i));
  return w.bytes;
}

static_assert(BuildPipl().size() == 310);

}  // namespace vox
