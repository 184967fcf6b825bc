// GBK to UTF-8 through iconv(3).
#include "cli/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "cli/errors.h"

namespace vox::cli {
namespace {

// Owns one iconv descriptor; copying is deleted so that it is closed once. When the constructor
// throws, the destructor does not run, so the failure value never reaches iconv_close.
class Converter {
 public:
  Converter() : handle_(iconv_open("UTF-8", "CP936")) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw RenderError(std::string("cannot decode GBK text: ") + std::strerror(errno) +
                        "; install the system's iconv converters");
    }
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  Converter converter;
  // A copy, since iconv takes its input through a pointer to non-const characters.
  std::string in(gbk);
  std::string out(in.size() * 2 + 4, '\0');  // a GBK character is at most 3 bytes in UTF-8
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(converter.get(), &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    throw RenderError(std::string("cannot decode GBK text: ") + std::strerror(errno));
  }
  // iconv has lowered dst_left by the bytes it wrote: "AB" starts with 8 bytes of room, leaves 6
  // and is cut to 2.
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace vox::cli
