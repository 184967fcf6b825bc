// GBK (code page 936) to UTF-8 through the C library, for comparing the texts
// the effect hands the host with what they should read.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vox::test {

// Empty when the bytes are not whole, valid GBK characters.
inline std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  iconv_t converter = iconv_open("UTF-8", "CP936");
  if (converter == reinterpret_cast<iconv_t>(std::intptr_t{-1})) return std::nullopt;
  std::string utf8(gbk.size() * 3 + 1, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* out = utf8.data();
  std::size_t out_left = utf8.size();
  const std::size_t converted = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  utf8.resize(utf8.size() - out_left);
  return utf8;
}

}  // namespace vox::test
