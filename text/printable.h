// Text from files and command lines made fit for a one-line message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vox::text {

// Bytes in the well-formed UTF-8 sequence that starts at `at`; 0 where none
// does (a stray continuation byte, an overlong form, a surrogate, a cut-off
// sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// Control characters as \n, \t, \r or \xNN, bytes that are not UTF-8 as
// \xNN; cut on a character boundary, with "...", past about `limit` bytes.
std::string Printable(std::string_view text, std::size_t limit = std::string_view::npos);

// 'text' for messages, on one line whatever it holds. Built by appending:
// g++ 12 warns falsely (-Wrestrict) on a literal + std::string at -O3.
inline std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append(1, '\'').append(Printable(text)).append(1, '\'');
  return out;
}

}  // namespace vox::text
