// The about text, composed through the host's sprintf and cut to the message field.
#include "shell/about.h"

#include <array>
#include <cstddef>

#include "shell/effect_identity.h"
#include "shell/maker_line.h"

namespace vox {
namespace {

constexpr std::size_t kComposeBytes = 1280;
constexpr std::size_t kMessageBytes = PF_MAX_EFFECT_MSG_LEN;  // without the terminator
constexpr std::size_t kMakerLineMaxBytes = 127;

static_assert(sizeof(kMakerLine) - 1 <= kMakerLineMaxBytes,
              "VOX_MAKER_LINE is too long for the about text (at most 127 GBK bytes)");

// The body is one text: the maker's line, an empty line, the description.
template <std::size_t A, std::size_t B, std::size_t C>
constexpr std::array<char, A + B + C - 2> Join(const char (&a)[A], const char (&b)[B],
                                               const char (&c)[C]) {
  std::array<char, A + B + C - 2> out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < A; ++i) out[at++] = a[i];
  for (std::size_t i = 0; i + 1 < B; ++i) out[at++] = b[i];
  for (std::size_t i = 0; i + 1 < C; ++i) out[at++] = c[i];
  return out;
}
constexpr auto kAboutBody = Join(kMakerLine, "\r\r", kDescription);

constexpr char kAboutFormat[] = "%s\r%s, v%d.%d  (%s)\r%s%s";

constexpr std::size_t Digits(A_u_long value) {
  return value < 10 ? 1 : 1 + Digits(value / 10);
}

// The composed text can never outgrow the buffer, whatever the settings and
// whatever the host left in return_msg: every piece has a fixed bound.
constexpr std::size_t kWorstCase = (sizeof(kProductLine) - 1) + 1 + (sizeof(kDisplayName) - 1) +
                                   (sizeof(", v.  ()") - 1) + Digits(kMajorVersion) +
                                   Digits(kMinorVersion) + (sizeof(kPlatformLabel) - 1) + 1 +
                                   (kAboutBody.size() - 1) + kMessageBytes + 1;
static_assert(kWorstCase <= kComposeBytes);

bool IsGbkLead(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// The longest prefix of text, at most limit bytes, that ends on a whole
// character. Trail bytes share the lead range, so the walk starts at the front.
std::size_t WholeCharPrefix(const char* text, std::size_t limit) {
  std::size_t at = 0;
  while (at < limit && text[at] != '\0') {
    const bool pair = IsGbkLead(static_cast<unsigned char>(text[at])) && text[at + 1] != '\0';
    const std::size_t width = pair ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

}  // namespace

PF_Err HandleAbout(PF_InData* in_data, PF_OutData* out_data) {
  const PF_ANSICallbacks& ansi = in_data->utils->ansi;

  // The host's field need not be terminated: take at most its usable bytes.
  char previous[kMessageBytes + 1] = {};
  for (std::size_t i = 0; i < kMessageBytes && out_data->return_msg[i] != '\0'; ++i) {
    previous[i] = out_data->return_msg[i];
  }

  char text[kComposeBytes] = {};
  ansi.sprintf(text, kAboutFormat, kProductLine, kDisplayName, static_cast<int>(kMajorVersion),
               static_cast<int>(kMinorVersion), kPlatformLabel, kAboutBody.data(), previous);
  text[WholeCharPrefix(text, kMessageBytes)] = '\0';

  ansi.sprintf(out_data->return_msg, "%s", text);
  return PF_Err_NONE;
}

}  // namespace vox
