// The registration resource's bytes against the expected table, and the host's reader of them.
#include <ostream>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/pipl_reader.h"
#include "shell/effect_identity.h"
#include "shell/resources/pipl.h"
#include "tests/windows/expected_pipl.h"

namespace {

using vox::host::ModuleError;
using vox::host::ReadRegistration;
using Bytes = std::vector<std::uint8_t>;

TEST(PiplBytes, MatchTheExpectedTableByteForByte) {
  const Bytes built = vox::BuildPipl();
  const Bytes expected = vox::test::ExpectedPipl();
  // 10 bytes of header, 12 properties with 16 bytes of their own header each, and 108 bytes of
  // data: 10 + 192 + 108 = 310.
  ASSERT_EQ(expected.size(), 310u);
  // Stops the test when the sizes differ, so the loop below cannot read past the end of
  // `expected`.
  ASSERT_EQ(built.size(), expected.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    ASSERT_EQ(built[i], expected[i]) << "first difference at byte " << i;
  }
}

TEST(PiplBytes, PropertiesStartOnFourByteStepsWithFilledLengths) {
  // The first property starts at 10, so the four-byte steps are counted from there and not from
  // the start of the resource.
  std::size_t offset = 10;
  for (const auto& p : vox::test::ExpectedProperties()) {
    EXPECT_EQ((offset - 10) % 4, 0u) << p.stored_key;
    EXPECT_EQ(p.data.size() % 4, 0u) << p.stored_key;
    // The 16 bytes are the vendor, the key, a zero word and the length, four each. The first
    // property thus runs from 10 to 30 and the second from 30 to 58.
    offset += 16 + p.data.size();
  }
  EXPECT_EQ(offset, 310u);
}

// What global setup reports and what the resource declares must be one thing.
TEST(PiplReader, ReadsWhatGlobalSetupReports) {
  const auto r = ReadRegistration(vox::BuildPipl());
  // The file holds this as TKFe; the reader gives it back in reading order.
  EXPECT_EQ(r.kind, "eFKT");
  EXPECT_EQ(r.name, vox::kDisplayName);
  EXPECT_EQ(r.match_name, vox::kMatchName);
  EXPECT_EQ(r.category, vox::kCategory);
  EXPECT_EQ(r.entry_name, vox::kEntryName);
  EXPECT_EQ(r.version, vox::kEffectVersion);
  EXPECT_EQ(r.out_flags, static_cast<std::uint32_t>(vox::kGlobalOutFlags));
  EXPECT_EQ(r.out_flags2, static_cast<std::uint32_t>(vox::kGlobalOutFlags2));
  // The unchanged resource must pass, or the rejection tests below would succeed for the wrong
  // reason.
  EXPECT_NO_THROW(vox::host::RequireEffect(r));
}

struct Corruption {
  // Also becomes the name of the test, so it must be unique and made of letters, digits and
  // underscores.
  const char* what;
  std::function<void(Bytes&)> apply;
};
void PrintTo(const Corruption& c, std::ostream* os) {
  *os << c.what;
}

class PiplReaderRejects : public ::testing::TestWithParam<Corruption> {};

TEST_P(PiplReaderRejects, Corruption) {
  // Each case damages a fresh, valid resource in one way, so the exception can be put down to that
  // change.
  Bytes bytes = vox::BuildPipl();
  GetParam().apply(bytes);
  // Reading and the effect check share one block, since either may be the one to refuse. Another
  // exception type, such as one from a container, fails the test.
  EXPECT_THROW(
      {
        const auto r = ReadRegistration(bytes);
        vox::host::RequireEffect(r);
      },
      ModuleError);
}

// Offsets: the kind's data at 26, the name's length at 42 and its count byte
// at 46, the entry's data at 130, the information flags' fill at 220.
INSTANTIATE_TEST_SUITE_P(
    Table, PiplReaderRejects,
    ::testing::Values(Corruption{"header_word", [](Bytes& b) { b[0] = 2; }},
                      Corruption{"list_version", [](Bytes& b) { b[2] = 1; }},
                      Corruption{"count_too_high", [](Bytes& b) { b[6] = 13; }},
                      Corruption{"count_too_low", [](Bytes& b) { b[6] = 11; }},
                      Corruption{"truncated", [](Bytes& b) { b.resize(b.size() - 4); }},
                      Corruption{"empty", [](Bytes& b) { b.clear(); }},
                      Corruption{"vendor", [](Bytes& b) { b[10] = 'X'; }},
                      Corruption{"not_an_effect", [](Bytes& b) { b[26] = 'X'; }},
                      Corruption{"length_past_end", [](Bytes& b) { b[45] = 0x01; }},
                      Corruption{"count_byte_past_data", [](Bytes& b) { b[46] = 12; }},
                      Corruption{"fill_not_zero", [](Bytes& b) { b[220] = 1; }},
                      Corruption{"entry_unterminated",
                                 [](Bytes& b) {
                                   // Covers all 12 bytes of the entry's data, the nine letters and
                                   // the three zeros, so no terminator is left within the declared
                                   // length.
                                   for (int i = 130; i < 142; ++i) b[i] = 'x';
                                 }},
                      Corruption{"entry_empty", [](Bytes& b) { b[130] = 0; }}),
    [](const ::testing::TestParamInfo<Corruption>& p) { return std::string(p.param.what); });

Bytes ReadFile(const std::string& path) {
  // Binary mode keeps Windows from translating line ends. A file that cannot be opened reads as
  // empty and so fails the comparison.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes that the build wrote and that a resource extractor took out of
// the module: given as a list of paths, ':'-separated.
TEST(PiplFiles, EqualTheExpectedBytes) {
  const char* list = std::getenv("VOX_PIPL_FILES");
  if (list == nullptr) {
    GTEST_SKIP() << "VOX_PIPL_FILES not set";
  }
  std::string paths = list;
  std::size_t start = 0;
  // For "a:b" the parts start at 0 and 2. The last part ends at the string's size, 3, which moves
  // `start` to 4 and ends the loop.
  while (start <= paths.size()) {
    // With no further separator, find returns npos and the minimum turns it into the end of the
    // string.
    const std::size_t end = std::min(paths.find(':', start), paths.size());
    const std::string path = paths.substr(start, end - start);
    // Doubled or trailing separators give empty parts, which are passed over.
    if (!path.empty()) {
      EXPECT_EQ(ReadFile(path), vox::test::ExpectedPipl()) << path;
    }
    start = end + 1;
  }
}

}  // namespace
