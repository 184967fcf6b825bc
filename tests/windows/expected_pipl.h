// The registration resource as the host expects it, written out from a table
// of properties independently of the code that builds it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vox::test {

struct ExpectedProperty {
  std::string_view stored_key;  // as the bytes appear in the file
  // The length as written in the file, which may leave out the zero fill: FNIe declares 2 but
  // holds 4 bytes.
  std::uint32_t declared_length;
  std::vector<std::uint8_t> data;  // with the zero fill
};

inline std::vector<std::uint8_t> Bytes(std::string_view text,
                                       std::initializer_list<int> tail = {}) {
  // A string literal passed as a string_view ends at its first zero byte, so trailing zeros have
  // to come through `tail`.
  std::vector<std::uint8_t> out(text.begin(), text.end());
  for (int b : tail) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

inline const std::vector<ExpectedProperty>& ExpectedProperties() {
  // Listed in file order. The two kinds of text differ: names start with a count byte, such as
  // 0x26 for the 38 characters of the category, while MainEntry has no count and ends in zeros.
  static const std::vector<ExpectedProperty> kTable = {
      {"dnik", 4, Bytes("TKFe")},
      {"eman", 12, Bytes("\x0bQZ Voxamere")},
      {"gtac", 40, Bytes("\x26$$$/AE/Effect/Category/Distort=Distort", {0})},
      {"4668", 12, Bytes("MainEntry", {0, 0, 0})},
      {"RVPe", 4, {2, 0, 0, 0}},
      {"RVSe", 4, {13, 0, 0, 0}},
      {"REVe", 4, {0x00, 0x86, 0x0B, 0x00}},  // 755200
      {"FNIe", 2, {0, 0, 0, 0}},
      {"OLGe", 4, {0x00, 0x00, 0x00, 0x06}},  // 0x6000000
      {"2LGe", 4, {5, 0, 0, 0}},
      {"ANMe", 12, Bytes("\x0bQZ Voxamere")},
      {"LFea", 4, {0, 0, 0, 0}},
  };
  return kTable;
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Lowest byte first: 755200 is 0x000B8600 and is written as 00 86 0B 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> ExpectedPipl() {
  // These six bytes and the four of the count make up the 10 bytes before the first property.
  std::vector<std::uint8_t> out = {1, 0, 0, 0, 0, 0};
  PutU32(out, static_cast<std::uint32_t>(ExpectedProperties().size()));
  for (const ExpectedProperty& p : ExpectedProperties()) {
    const auto head = Bytes("MIB8");
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), p.stored_key.begin(), p.stored_key.end());
    PutU32(out, 0);
    // Written from the table and not from the data's size, because the two differ where fill was
    // added.
    PutU32(out, p.declared_length);
    out.insert(out.end(), p.data.begin(), p.data.end());
  }
  return out;
}

}  // namespace vox::test
