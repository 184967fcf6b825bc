// Whole-or-nothing file replacement and the clean-up of its temporary file.
#include "io/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::io {
namespace {

namespace fs = std::filesystem;

// A PendingFile resolves its path to the real target, then opens a temporary file in the target's
// directory, or the target itself when that is a FIFO or a device. Write adds bytes, and Commit
// syncs, closes and renames; destroyed without a Commit, the object deletes its temporary file.
// The global name and flag mirror that file for the exit hook and the signal handler, so they are
// armed before the file is created and disarmed once it is renamed or removed.
constexpr int kMaxSymlinks = 40;  // as the kernel follows them
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file in flight, readable from a signal handler: the name is
// complete whenever the flag is set.
char g_temp_name[PATH_MAX + 1];
std::atomic<bool> g_temp_armed{false};

void RemoveArmedTemp() {
  if (g_temp_armed.load(std::memory_order_acquire)) ::unlink(g_temp_name);
}

// The default action is restored before the signal is raised again, so the process ends by the
// signal itself. The raised signal stays blocked while this handler runs and is delivered when it
// returns.
extern "C" void OnEndingSignal(int signal_number) {
  RemoveArmedTemp();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

extern "C" void OnExit() {
  RemoveArmedTemp();
}

void Arm(const std::string& name) {
  // The flag drops before the copy, so a signal arriving halfway skips the half-written name. The
  // caller keeps the name within PATH_MAX bytes, which leaves room for the terminating zero.
  g_temp_armed.store(false, std::memory_order_release);
  std::memcpy(g_temp_name, name.c_str(), name.size() + 1);
  g_temp_armed.store(true, std::memory_order_release);
}

void Disarm() {
  g_temp_armed.store(false, std::memory_order_release);
}

std::string TempNameIn(const fs::path& directory) {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".voxamere-";
  // Subtracting 1 leaves out the terminating zero, so the index runs from 0 to 35. Nothing here
  // makes the name unique; the constructor draws another when this one is taken.
  for (int i = 0; i < 8; ++i) name.push_back(kLetters[random() % (sizeof(kLetters) - 1)]);
  return (directory / name).string();
}

fs::path DirectoryOf(const std::string& file) {
  // A bare name such as "out.png" has an empty parent, which stands for the current directory.
  const fs::path directory = fs::path(file).parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

bool WriteAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void RemoveTemporaryFilesOnExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(OnExit);
    for (const int signal_number : kCleanedSignals) {
      struct sigaction action {};
      action.sa_handler = OnEndingSignal;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

std::string FollowSymlinks(const std::string& path) {
  fs::path at = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at.string();
    // Forty links are followed; if the path reached after the fortieth is still a link, it is
    // refused as a loop.
    if (links == kMaxSymlinks) {
      throw FileError(std::string("cannot write ") + path + ": " + FileCause(ELOOP));
    }
    std::error_code error;
    const fs::path next = fs::read_symlink(at, error);
    if (error)
      throw FileError(std::string("cannot write ") + path + ": " + FileCause(error.value()));
    // A relative link counts from the directory holding it: "a/link" pointing to "../b" becomes
    // "a/../b".
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

PendingFile::PendingFile(const std::string& path) : shown_(path), target_(FollowSymlinks(path)) {
  RemoveTemporaryFilesOnExit();
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail(EISDIR);
  RefuseReadOnly(path);
  if (exists && !S_ISREG(existing.st_mode)) {
    // A FIFO or a device takes the bytes where it is.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) Fail(errno);
    return;
  }
  // The temporary file shares the target's directory because rename cannot cross file systems.
  const fs::path directory = DirectoryOf(target_);
  for (;;) {
    const std::string name = TempNameIn(directory);
    if (name.size() > PATH_MAX) Fail(ENAMETOOLONG);
    // Armed before the open, so that no moment exists in which the file is there but a signal
    // would leave it behind.
    Arm(name);
    // 0666 under the umask is what a new file gets anyway.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = name;
      break;
    }
    const int error_number = errno;
    Disarm();
    // O_EXCL refused a name already in use; the loop tries a fresh one.
    if (error_number == EEXIST) continue;
    throw FileError(std::string("cannot write into ") + directory.string() + ": " +
                    FileCause(error_number) + "; choose a directory you can write to");
  }
  if (exists) {
    ::fchmod(fd_, existing.st_mode & 07777);
    // Only possible for the superuser or when nothing changes; the bits matter more.
    [[maybe_unused]] const int ignored = ::fchown(fd_, existing.st_uid, existing.st_gid);
  }
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  // After a successful Commit temp_ is empty and fd_ is -1, so the destructor has nothing left to
  // do.
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    Disarm();
  }
}

void PendingFile::Fail(int error_number) const {
  throw FileError(std::string("cannot write ") + shown_ + ": " + FileCause(error_number));
}

void PendingFile::Write(const void* bytes, std::size_t size) {
  if (!WriteAll(fd_, bytes, size)) Fail(errno);
}

void PendingFile::Commit() {
  if (temp_.empty()) {
    // FIFOs and terminals cannot be synced; what they took is theirs.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Fail(errno);
    const int fd = fd_;
    // Cleared before the close, so the destructor does not close the descriptor a second time if
    // this one reports an error.
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
    return;
  }
  // The content must be on the disk before the rename, or a crash could leave the target's name on
  // an incomplete file.
  if (::fsync(fd_) != 0) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  Disarm();
  temp_.clear();
  // The rename itself reaches the disk with the directory.
  const int dir_fd = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place here, so a directory that cannot be opened is not an
  // error.
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

bool IsReadOnly(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return false;
  // The mode bits are tested first because access() grants the superuser writing even on a 0444
  // file.
  return (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         ::access(path.c_str(), W_OK) != 0;
}

void RefuseReadOnly(const std::string& path) {
  if (IsReadOnly(path)) throw FileError(path + " is read-only; not replaced");
}

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size) {
  PendingFile file(path);
  file.Write(bytes, size);
  file.Commit();
}

}  // namespace vox::io
