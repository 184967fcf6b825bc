// How files fail: the errors the file layer raises, and why a file could not
// be read or written, in words that say what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace vox::io {

// A file that cannot be read, written or converted as asked: the render fails.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request of the files that cannot be met as given, whatever the files hold:
// an unknown colour space, an output that is also a source.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cause behind an errno value: a full disk or quota says to make room, a
// symlink loop, a permission or a file size limit says so; anything else is
// the system's own text.
std::string FileCause(int error_number);

}  // namespace vox::io
