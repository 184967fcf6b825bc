// Fuzz harness for the render command's options: the input, split at NUL
// bytes, is the command line after "voxamere". Each one is refused by the
// parser or with one line, or becomes a request whose every number is in range.
// (Output paths are looked at, never written.)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_options.h"
#include "cli/errors.h"
#include "cli/host_time.h"
#include "io/file_errors.h"

namespace {

using vox::cli::RenderRequest;

// Turns arbitrary bytes into a command line, parses it and checks the outcome. A line the parser
// refuses, or one for another subcommand, ends the run quietly; a render command goes through
// ToRequest, whose result must pass ExpectInRange and whose refusals must pass ExpectOneLine.
// Broken expectations end in Fail, which aborts instead of throwing, so the handlers around the
// conversion cannot swallow a finding.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "cli_options_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void ExpectOneLine(const std::string& message) {
  if (message.empty() || message.find('\n') != std::string::npos) {
    Fail("a refusal that is not one line: " + message);
  }
}

void ExpectInRange(const RenderRequest& request) {
  if (request.downsample_x < 1 || request.downsample_x > 64 || request.downsample_y < 1 ||
      request.downsample_y > 64) {
    Fail("a downsample factor out of range");
  }
  // The ratio must lie within 0.01 to 100, tested by multiplying so that nothing is divided: 1/100
  // passes, as 100 is not below 100, while 1/101 fails.
  if (const std::optional<PF_RationalScale> par = request.pixel_aspect;
      par && (par->num <= 0 || par->den == 0 || par->num * 100.0 < par->den ||
              par->num > par->den * 100.0)) {
    Fail("a pixel aspect ratio out of range");
  }
  // Negating the accepted range also catches NaN, for which every comparison is false.
  if (!(request.seconds >= 0 && request.seconds <= vox::cli::kLatestSeconds)) {
    Fail("a time the host cannot hold");
  }
  if (!(std::isfinite(request.fps) && request.fps > 0)) Fail("a frame rate that is not positive");
  if (request.frames) {
    if (request.frames->empty() || request.frames->size() > vox::cli::kMaxFrameCount) {
      Fail("a frame list without frames or past its limit");
    }
    for (const long frame : *request.frames) {
      if (frame < 0 || frame > vox::cli::kMaxFrame) Fail("a frame number out of range");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"voxamere"};
  // Empty input leaves only the program name. Otherwise each NUL starts a new word, so "a", NUL,
  // NUL, "b" gives "a", an empty word and "b".
  if (size > 0) words.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<const char*> argv;
  // Pointers are taken only once the words are complete, because a growing vector may move its
  // strings.
  for (const std::string& word : words) argv.push_back(word.c_str());

  CLI::App app{"voxamere", "voxamere"};
  app.require_subcommand(1);
  vox::cli::CliOptions options;
  const vox::cli::Commands commands = vox::cli::AddCommands(app, options);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    // Help requests land here too, since CLI11 throws them as parse errors.
    return 0;
  }
  if (!commands.render->parsed()) return 0;
  try {
    ExpectInRange(vox::cli::ToRequest(options));
  } catch (const vox::cli::UsageError& e) {
    ExpectOneLine(e.what());
  } catch (const vox::io::RequestError& e) {
    ExpectOneLine(e.what());
  } catch (const vox::io::FileError& e) {  // an output path that cannot be written
    ExpectOneLine(e.what());
  } catch (const vox::cli::RenderError& e) {
    ExpectOneLine(e.what());
  }
  return 0;
}
