// The command line: parsing, the commands, and one line for every failure.
#include "cli/command_line.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "shell/effect_identity.h"
#include "cli/cli_options.h"
#include "cli/errors.h"
#include "cli/info_commands.h"
#include "text/printable.h"
#include "cli/sequence.h"
#include "io/file_errors.h"
#include "io/whole_file.h"

namespace vox::cli {
namespace {

// Messages may quote what the user or a file gave; they stay one line.
int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "voxamere: %s\n", vox::text::Printable(message).c_str());
  return status;
}

// The help of the command given, else the program's.
std::string HelpFor(const CLI::App& app) {
  const auto given = app.get_subcommands();
  return given.empty() ? "voxamere --help" : "voxamere " + given.front()->get_name() + " --help";
}

}  // namespace

int RunCommandLine(int argc, char** argv, const RenderCommand& render,
                   const PreviewCommand& preview) {
  // A write past the file size limit then fails like any other write, and the
  // temporary file is removed, instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  io::RemoveTemporaryFilesOnExit();

  CLI::App app{std::string("voxamere: renders the ") + vox::kDisplayName +
                   " liquid-surface effect on images and sequences",
               "voxamere"};
  app.require_subcommand(1);
  CliOptions options;
  const Commands commands = AddCommands(app, options);
  if (argc <= 1) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  }

  try {
    // CLI11 takes the words last first.
    std::vector<std::string> words = WithSplitUnitsJoined({argv + 1, argv + argc});
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    // Help and version are "errors" with status 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    return Fail(kExitUsage,
                ExplainParseError(app, options, e.what()) + " (see " + HelpFor(app) + ")");
  }

  try {
    if (commands.params->parsed()) {
      std::fputs(ParamsText(options.exact).c_str(), stdout);
    } else if (commands.about->parsed()) {
      std::fputs(AboutText().c_str(), stdout);
    } else if (commands.frames->parsed()) {
      std::fputs(FrameChunksText(ParseFrameSpec(options.chunk_frames),
                                 static_cast<std::size_t>(options.chunk_size))
                     .c_str(),
                 stdout);
    } else if (commands.preview->parsed()) {
      return preview(ToPreviewRequest(options));
    } else {
      return render(ToRequest(options));
    }
  } catch (const UsageError& e) {
    return Fail(kExitUsage, std::string(e.what()) + " (see " + HelpFor(app) + ")");
  } catch (const io::RequestError& e) {
    return Fail(kExitUsage, std::string(e.what()) + " (see " + HelpFor(app) + ")");
  } catch (const Interrupted& e) {
    return Fail(kExitInterrupted, e.what());
  } catch (const RenderError& e) {
    return Fail(kExitFailed, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(kExitFailed, kOutOfMemoryAdvice);
  } catch (const std::exception& e) {
    return Fail(kExitFailed, e.what());
  }
  return kExitOk;
}

}  // namespace vox::cli
