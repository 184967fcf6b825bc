// Causes of failed file operations.
#include "io/file_errors.h"

#include <cerrno>
#include <cstring>

namespace vox::io {

std::string FileCause(int error_number) {
  switch (error_number) {
    case ENOSPC:
      return "no space left on the device; free some space or write elsewhere";
    case EDQUOT:
      return "disk quota exceeded; free some space or write elsewhere";
    case EFBIG:
      return "the file would exceed the file size limit (ulimit -f)";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ELOOP:
      return "a symlink loop (too many levels of symbolic links)";
    // Carries no advice, because CheckReadable appends "; check the path" itself for this value.
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "a part of the path is not a directory";
    // CheckReadable passes EISDIR by hand after fstat: opening a directory read-only succeeds, so
    // no errno reports it.
    case EISDIR:
      return "it is a directory";
    case EROFS:
      return "the file system is read-only";
    default:
      // The returned string copies strerror's text, whose buffer a later call may overwrite.
      return std::strerror(error_number);
  }
}

}  // namespace vox::io
