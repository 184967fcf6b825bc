// What lets the Linux binary load with glibc 2.28, the oldest C library of the
// Linux systems studios run, though it is built against a newer one and carries
// a C++ runtime made for that one. The link sends every reference to a symbol
// listed here (by VOX_OLDER_VERSION or VOX_STAND_IN) to the definition here
// instead (--wrap=NAME, see CMakeLists.txt): for a function that only gained a
// newer version, a jump to the version older C libraries have; for the few that
// 2.28 lacks, a stand-in that does what the C++ runtime does without them.
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

// VOX_OLDER_VERSION(NAME, VERSION): every call to NAME reaches NAME@VERSION.
// clang-format off
#define VOX_OLDER_VERSION(name, version)                 \
  __asm__(".text\n"                                      \
          ".globl __wrap_" #name "\n"                    \
          ".hidden __wrap_" #name "\n"                   \
          ".type __wrap_" #name ", @function\n"          \
          "__wrap_" #name ":\n"                          \
          ".cfi_startproc\n"                             \
          "  jmp vox_older_" #name "@PLT\n"              \
          ".cfi_endproc\n"                               \
          ".size __wrap_" #name ", . - __wrap_" #name "\n" \
          ".symver vox_older_" #name ", " #name "@" version "\n")
// clang-format on
// VOX_STAND_IN(NAME): the definition every use of NAME reaches.
#define VOX_STAND_IN(name) __wrap_##name

// Moved from libpthread into libc by 2.34 under a new version, the old one
// naming the same code; before that libpthread.so.0 has them, so the binary
// needs it too.
VOX_OLDER_VERSION(pthread_create, "GLIBC_2.2.5");
VOX_OLDER_VERSION(pthread_detach, "GLIBC_2.2.5");
VOX_OLDER_VERSION(pthread_join, "GLIBC_2.2.5");
VOX_OLDER_VERSION(pthread_mutex_trylock, "GLIBC_2.2.5");
VOX_OLDER_VERSION(pthread_once, "GLIBC_2.2.5");
// Given a new version by 2.29 when the old way of reporting errors was dropped;
// the old version gives the same results.
VOX_OLDER_VERSION(pow, "GLIBC_2.2.5");

namespace {

// The layout version of struct stat that the older entry points take on x86-64.
constexpr int kStatLayout = 1;
constexpr long kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

extern "C" {

// The C++ runtime skips atomic reference counts while the C library says the
// process has one thread (2.32 on). Never saying so is always right.
char VOX_STAND_IN(__libc_single_threaded) = 0;

// Until 2.33 these were inline in <sys/stat.h>, over the entry points below.
int __xstat(int layout, const char* path, struct stat* info);
int __fxstat64(int layout, int file, struct stat64* info);

int VOX_STAND_IN(stat)(const char* path, struct stat* info) {
  return __xstat(kStatLayout, path, info);
}

int VOX_STAND_IN(fstat64)(int file, struct stat64* info) {
  return __fxstat64(kStatLayout, file, info);
}

// A wait until a deadline on another clock (2.30 on), as the C++ runtime waits
// where the C library has no such call: the deadline moved to the real-time
// clock the condition variable waits on. A real-time clock set back meanwhile
// lengthens the wait; the runtime checks its own clock after every wake-up.
int VOX_STAND_IN(pthread_cond_clockwait)(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                         clockid_t clock, const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(condition, mutex, deadline);
  if (clock != CLOCK_MONOTONIC || deadline->tv_nsec < 0 ||
      deadline->tv_nsec >= kNanosecondsPerSecond) {
    return EINVAL;
  }
  timespec now{};
  timespec real_now{};
  if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &real_now) != 0) {
    return EINVAL;
  }
  timespec real_deadline{real_now.tv_sec + (deadline->tv_sec - now.tv_sec),
                         real_now.tv_nsec + (deadline->tv_nsec - now.tv_nsec)};
  if (real_deadline.tv_nsec < 0) {
    real_deadline.tv_nsec += kNanosecondsPerSecond;
    --real_deadline.tv_sec;
  } else if (real_deadline.tv_nsec >= kNanosecondsPerSecond) {
    real_deadline.tv_nsec -= kNanosecondsPerSecond;
    ++real_deadline.tv_sec;
  }
  if (real_deadline.tv_sec < 0) real_deadline = timespec{};
  return pthread_cond_timedwait(condition, mutex, &real_deadline);
}

}  // extern "C"
