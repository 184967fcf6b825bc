// The C library behind the host's math and text callbacks.
#include "adapter/ansi.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vox::adapter {
namespace {

// Each wrapper gives one fixed signature where std::cos and the other math functions are
// overloaded, so AnsiCallbacks can take its address and return the whole table by value.
double Cos(double v) {
  return std::cos(v);
}
double Pow(double base, double exponent) {
  return std::pow(base, exponent);
}
double Sin(double v) {
  return std::sin(v);
}
double Sqrt(double v) {
  return std::sqrt(v);
}

int Sprintf(A_char* buffer, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vsprintf(buffer, format, args);
  va_end(args);
  return written;
}

A_char* Strcpy(A_char* dest, const A_char* src) {
  return std::strcpy(dest, src);
}

}  // namespace

PF_ANSICallbacks AnsiCallbacks() {
  // Filled by position, so the order must follow PF_ANSICallbacks' members.
  return {&Cos, &Pow, &Sin, &Sqrt, &Sprintf, &Strcpy};
}

}  // namespace vox::adapter
