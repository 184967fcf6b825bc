// Text quoted into messages: one line, UTF-8 kept, anything else escaped.
#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableTest, KeepsUtf8AndEscapesTheRest) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"plain text", std::string::npos, "plain text"},
      {"a\nb\tc\rd", std::string::npos, "a\\nb\\tc\\rd"},
      {std::string("nul\0bell\x07", 9), std::string::npos, "nul\\x00bell\\x07"},
      {"\xd7\x93\xe2\x82\xac\xf0\x9f\x99\x82", std::string::npos,
       "\xd7\x93\xe2\x82\xac\xf0\x9f\x99\x82"},
      {"{\xd7", std::string::npos, "{\\xd7"},                           // a sequence cut off
      {"\xc0\xaf", std::string::npos, "\\xc0\\xaf"},                    // overlong '/'
      {"\xed\xa0\x80", std::string::npos, "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", std::string::npos, "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\x80x", std::string::npos, "\\x80x"},                           // a stray continuation
      {"\xd7\x93\xd7\x93\xd7\x93", 3, "\xd7\x93\xd7\x93..."},           // cut between characters
      {"abc", 3, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vox::text::Printable(c.text, c.limit), c.expected) << c.text;
  }
}

}  // namespace
