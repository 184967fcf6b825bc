// Regular files read without blocking, up to a size.
#include "io/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "io/file_errors.h"

namespace vox::io {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string InMegabytes(std::uintmax_t bytes) {
  return std::to_string((bytes + (std::uintmax_t{1} << 20) - 1) >> 20) + " MB";
}

// A descriptor closed on every path out.
class OpenFile {
 public:
  OpenFile(const std::string& path, std::size_t max_bytes) : path_(path) {
    // Non-blocking: opening a pipe for reading would wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) Fail(FileCause(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Refuse(FileCause(errno));
    if (!S_ISREG(info.st_mode)) Refuse(KindOf(info.st_mode) + ", not a regular file");
    size_ = static_cast<std::uintmax_t>(info.st_size);
    if (size_ > max_bytes) {
      Refuse(InMegabytes(size_) + ", larger than the " + InMegabytes(max_bytes) + " allowed");
    }
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Up to the size checked: a file that grows meanwhile is read as it was.
  std::string ReadAll() const {
    std::string text(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(FileCause(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
  }

 private:
  [[noreturn]] void Fail(const std::string& cause) const { throw FileError(path_ + ": " + cause); }
  // From the constructor, whose failure runs no destructor.
  [[noreturn]] void Refuse(const std::string& cause) const {
    ::close(fd_);
    Fail(cause);
  }

  std::string path_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
};

}  // namespace

std::string ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  return OpenFile(path, max_bytes).ReadAll();
}

void CheckRegularFile(const std::string& path, std::size_t max_bytes) {
  const OpenFile checked(path, max_bytes);
}

}  // namespace vox::io
