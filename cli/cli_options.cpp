// Sub-commands and options of voxamere.
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "cli/closest_name.h"
#include "cli/errors.h"
#include "cli/host_time.h"
#include "cli/version.h"

namespace vox::cli {
namespace {

// True only when the whole text is one decimal number: "12" passes, while "", "+12" and "12x"
// fail, since std::from_chars takes no plus sign and the end check refuses leftovers. "12x" still
// stores 12, so the value may be used only after a true result.
bool ParseWhole(std::string_view text, long* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// As ParseWhole, for decimals such as 29.97 or 1e3. std::from_chars also reads "inf" and "nan",
// which is why the value must be finite as well as above 0.
bool ParsePositive(std::string_view text, double* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(*value) && *value > 0;
}

// Whole numbers in decimal only: CLI11 alone reads 010 as octal 8 and calls
// 1e3 out of range. As a transform it hands the conversion plain digits.
CLI::Validator WholeNumber(long least, long most) {
  // The lambda takes copies of the bounds and of this text, because the validator is run during
  // the parse, long after this call has returned.
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  return CLI::Validator(
      [least, most, range](std::string& text) -> std::string {
        std::string_view digits = text;
        // std::from_chars refuses a leading plus, so +8 is read as 8.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        long value = 0;
        const char* end = digits.data() + digits.size();
        const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
        // A number too large for a long still has all its digits consumed, so it counts as whole
        // here and gets the range message below rather than "not a whole number".
        const bool whole = !digits.empty() && ptr == end &&
                           (ec == std::errc() || ec == std::errc::result_out_of_range);
        if (!whole) return text::Quoted(text) + " is not a whole number; write one from " + range;
        // The error code has to be tested too: on overflow std::from_chars leaves value at 0,
        // which would pass a range such as 0 to 9.
        if (ec != std::errc() || value < least || value > most) {
          return text + " is outside " + range;
        }
        // Rewritten from the parsed value, so 010 goes on as 10 and CLI11's own conversion has no
        // leading zero to take for octal.
        text = std::to_string(value);
        // An empty string is how a CLI11 validator reports success.
        return {};
      },
      "INT in " + range);
}

std::string LowerCase(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char may hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The parameter a --set value is for, or null.
const ParamSpec* SetParam(std::string_view value) {
  // Only the part before the first '=' is looked up, in lower case, so "Softness=8" finds
  // softness. Without an '=' there is no name to look up and the result is null, as for a name
  // that FindParam does not know.
  const std::size_t equals = value.find('=');
  return equals == std::string_view::npos
             ? nullptr
             : FindParam(LowerCase(std::string(value.substr(0, equals))));
}

// Case does not matter: "PX" and "Deg" count as units too.
bool IsUnitWord(const std::string& word) {
  const std::string unit = LowerCase(word);
  return unit == "px" || unit == "%" || unit == "deg";
}

// "--set softness=0@0,8@1 px" or "light_position=50,50 %": a unit the shell
// split off that could not be joined to one number.
std::string ExplainSplitUnit(const std::string& value, const std::string& word) {
  // Null when the value has no '=' or names no parameter; the message then states the general rule
  // without an example.
  const ParamSpec* entry = SetParam(value);
  const std::string said = "--set " + value + " " + word + ": ";
  // A point is let through even if its table unit is empty, since its coordinates may be written
  // with %, as the example further down shows.
  if (entry != nullptr && *entry->unit == '\0' && entry->type != PF_Param_POINT) {
    return said + entry->key + " takes a number without a unit";
  }
  const std::string rule = said + "a unit goes right after each number, without a space";
  if (entry == nullptr) return rule;
  // The example uses the parameter's own key and unit: a point gives "key=50%,50%", another
  // parameter with the unit px gives "key=8px".
  return rule + " (" + entry->key + "=" +
         (entry->type == PF_Param_POINT ? std::string("50%,50%") : "8" + std::string(entry->unit)) +
         ")";
}

// "--name" and "-n" for every option of the command, help included.
std::vector<std::string> OptionNames(const CLI::App& command) {
  // CLI11 keeps names without their dashes. They are put back so that the names compare with what
  // was typed and can be shown as they are in a suggestion. Positional arguments have neither kind
  // of name and add nothing.
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// A parameter's key given as an option is meant for --set; -V, as other
// programs spell it, for --version.
std::string UnknownOption(const CLI::App& command, const std::vector<std::string>& left) {
  const std::string& arg = left.front();
  // "--foo=3" is reported as "--foo"; without an '=' the whole argument is the name.
  const std::string name = arg.substr(0, arg.find('='));
  const std::string unknown = "unknown option " + text::Quoted(name);
  // AddCommands gives the version flag to the app alone, so the hint appears for -V before a
  // sub-command; after one, -V gets the closest-name guess instead.
  if (name == "-V" && command.get_version_ptr() != nullptr) {
    return unknown + "; did you mean " + text::Quoted("--version") + "?";
  }
  std::string key = name.substr(name.find_first_not_of('-'));
  // Parameter keys are spelled with underscores, so --light-position is looked up as
  // light_position.
  std::replace(key.begin(), key.end(), '-', '_');
  if (name.starts_with("--") && FindParam(key) != nullptr) {
    // The suggestion repeats the user's own value where there is one: "--softness=8" and
    // "--softness 8" both lead to "--set softness=8". With nothing after the name, the word VALUE
    // stands in its place.
    const std::string value = arg.find('=') != std::string::npos ? arg.substr(arg.find('=') + 1)
                              : left.size() > 1                  ? left[1]
                                                                 : "VALUE";
    return unknown +
           "; parameters are set with --set: " + text::Quoted("--set " + key + "=" + value);
  }
  return unknown + DidYouMean(name, OptionNames(command));
}

}  // namespace

// Turns a failed parse into a more helpful message by looking at the arguments CLI11 could not
// place, first those of the app, or those of the sub-command if one was recognised. CLI11's own
// message, what, is returned whenever the leftovers explain nothing.
std::string ExplainParseError(const CLI::App& app, const CliOptions& options,
                              const std::string& what) {
  // Without a filter CLI11 returns the sub-commands found on the command line; the call with an
  // empty filter below returns every one that was added.
  const auto subcommands = app.get_subcommands();
  if (subcommands.empty()) {
    const std::vector<std::string> left = app.remaining();
    if (left.empty()) return what;
    if (left.front().starts_with('-')) return UnknownOption(app, left);
    std::vector<std::string> names;
    std::string listed;
    for (const CLI::App* command : app.get_subcommands({})) {
      names.push_back(command->get_name());
      listed.append(listed.empty() ? "" : ", ").append(command->get_name());
    }
    const std::string guess = DidYouMean(left.front(), names);
    return "unknown command " + text::Quoted(left.front()) +
           (guess.empty() ? "; the commands are " + listed : guess);
  }
  const CLI::App& command = *subcommands.front();
  const std::vector<std::string> left = command.remaining();
  if (left.empty()) return what;
  if (left.front().starts_with('-')) return UnknownOption(command, left);
  // `--set softness 8` leaves the value behind.
  if (!options.sets.empty() && options.sets.back().find('=') == std::string::npos) {
    // For `--set softness 8` the last set is "softness" and the first leftover "8", which gives
    // "write --set softness=8". This comes before the unit check, which expects a value that
    // already has its '='.
    return "--set " + options.sets.back() + " " + left.front() + ": write --set " +
           options.sets.back() + "=" + left.front() + ", name and value joined by '='";
  }
  // A stray unit is taken to belong to the last --set, as leftovers do not record which option
  // they followed.
  if (!options.sets.empty() && IsUnitWord(left.front())) {
    return ExplainSplitUnit(options.sets.back(), left.front());
  }
  return what;
}

// Works on the raw arguments, so it has to run before the parse: "--set", "softness=8", "px"
// becomes "--set", "softness=8px". Whatever it cannot join stays as it was, and ExplainParseError
// can then explain the leftover unit.
std::vector<std::string> WithSplitUnitsJoined(std::vector<std::string> args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const bool joined_form = args[i].starts_with("--set=");
    if (args[i] != "--set" && !joined_form) continue;
    // "--set=softness=8" holds its value in the same argument, "--set" in the next one; the
    // possible unit is the argument after that.
    const std::size_t value_at = joined_form ? i : i + 1;
    if (value_at + 1 >= args.size()) continue;
    std::string& value = args[value_at];
    const std::string& word = args[value_at + 1];
    // The 6 characters dropped are "--set=", so that the lookup starts at the parameter's name.
    const ParamSpec* entry = SetParam(joined_form ? value.substr(6) : value);
    // One number only: the unit of a key list would be its last key's, and a
    // point's % its y's alone.
    const bool one_number = value.find('@') == std::string::npos &&
                            !(entry != nullptr && entry->type == PF_Param_POINT && word == "%");
    if (entry == nullptr || !IsUnitWord(word) || !one_number) continue;
    // Append before erasing: word refers to an element of args, and the erase moves the following
    // argument into its place. value sits before the erased element and stays valid.
    value += word;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(value_at + 1));
  }
  return args;
}

// The options are bound to the fields of o by reference, so o must outlive the parse. The returned
// pointers belong to app. render and preview share fields such as input, sets and frames, and a
// field whose option is not given keeps the value it had.
Commands AddCommands(CLI::App& app, CliOptions& o) {
  app.set_version_flag("--version", VersionText());
  Commands commands;
  CLI::App* render =
      app.add_subcommand("render", "Render an image or a sequence through the effect");
  render->add_option("INPUT", o.input, "Input image; in.####.png or in.%04d.png with --frames")
      ->required();
  render
      ->add_option("-o,--output", o.output,
                   "Output image (.png .tif .exr .jpg); written whole or not at all")
      ->required();
  render->add_option("--drop", o.drop, "Drop layer that shapes the surface (default: the input)");
  // A list option in CLI11 would otherwise go on taking the words after its first value, the input
  // file among them. Each --set takes one value and is repeated for more.
  render
      ->add_option("--set", o.sets,
                   "NAME=VALUE or NAME=V@TIME,V@TIME,... with TIME in seconds or frames (36f); "
                   "keys: voxamere params")
      ->allow_extra_args(false);
  // "half" is not a render depth of its own: ToRequest turns it into the float depth plus a flag
  // for the output.
  render
      ->add_option("--depth", o.depth,
                   "8, 16, float, or half (a float render written as half-float OpenEXR); "
                   "default: the input's, float for floating-point files")
      ->check(CLI::IsMember({"8", "16", "float", "half"}));
  render->add_option("--quality", o.quality, "normal or high (area-sampled refraction)")
      ->check(CLI::IsMember({"normal", "high"}));
  render->add_option(
      "--downsample", o.downsample,
      "N[,M]: preview at 1/N across and 1/M down; the host reduces the layers first");
  render->add_option("--pixel-aspect", o.pixel_aspect,
                     "Pixel aspect ratio NUM/DEN (default: the input's, else 1/1)");
  render->add_option("--layer", o.layer,
                     "Layer of a layered input whose NAME.R, NAME.G, NAME.B, NAME.A are rendered");
  render->add_option("--drop-layer", o.drop_layer,
                     "Layer of a layered drop file whose NAME.R, NAME.G, NAME.B, NAME.A shape the "
                     "surface; without --drop, a layer of the input file");
  render->add_option("--part", o.part,
                     "Part of a multi-part OpenEXR input to render (default: the first); an "
                     "OpenEXR output keeps the others");
  render->add_option("--comp", o.comp,
                     "Composition file (JSON) with light layers; implies using=comp");
  render->add_option("--time", o.seconds, "Time of a single render in seconds (default 0)");
  render->add_option("--frames", o.frames,
                     "Render a sequence: N, A-B, A-BxS or A-B:S, comma-separated "
                     "(1001-1100x4,1200); frame f is at f / fps seconds");
  render->add_option("--fps", o.fps,
                     "Frames per second of a sequence: 25, 29.97 or 24000/1001 (default 24)");
  // The transform checks the range while parsing, so ToRequest copies the number without testing
  // it again; the same holds for the thread and in-flight counts.
  render
      ->add_option("--png-level", o.png_level,
                   "zlib level of PNG outputs, 0 (fastest) to 9 (smallest); the pixels are the "
                   "same (default " +
                       std::to_string(io::kDefaultPngLevel) + ")")
      ->transform(WholeNumber(0, 9));
  render->add_flag("--skip-existing", o.skip_existing,
                   "Keep frames whose output already reads as a whole image of the right size");
  render->add_flag("--keep-going", o.keep_going,
                   "Render the other frames after a failure; exit 1 naming the failed ones");
  render
      ->add_option("--threads", o.threads,
                   "Processors the job keeps busy: render, decoding and encoding "
                   "(default 0: those this process may use, by its affinity, cgroup quota and "
                   "SLURM_CPUS_PER_TASK)")
      ->transform(WholeNumber(0, 1024));
  render
      ->add_option("--frames-in-flight", o.frames_in_flight,
                   "Rendered frames held at once, the one rendering and those encoding; bounds "
                   "the memory of a sequence (default 0: as memory allows, at most 7)")
      ->transform(WholeNumber(0, 64));
  render->add_flag("-n,--no-overwrite", o.no_overwrite,
                   "Refuse to replace an existing output (default: replace it)");
  render->add_flag("-v,--verbose", o.verbose, "Time the stages of every frame");
  render->add_flag("-q,--quiet", o.quiet, "No progress bar, nor a frame log off a terminal");
  render->add_option("--input-space", o.input_space,
                     "Colour space of the input files (default: each file's tag or convention)");
  render->add_option("--working-space", o.working_space,
                     "Colour space the effect works in (default: the values as stored)");
  render->add_option("--output-space", o.output_space,
                     "Colour space of the output (default: its file's convention, sRGB for PNG, "
                     "JPEG and integer TIFF, linear for OpenEXR and float TIFF)");
  render->add_option("--drop-space", o.drop_space,
                     "Convert the drop layer into this colour space before it shapes the surface "
                     "(default: its values as stored; the other colour options leave it alone)");
  render->add_option("--pass", o.passes,
                     "Surface passes as float layers of an .exr output: normals, st, height "
                     "(comma-separated)");
  render->add_flag("--pass-only", o.pass_only, "Write the passes without the result");
  render->add_option("--ocio", o.ocio, "OpenColorIO config (default: $OCIO, else built-in spaces)");
  commands.render = render;

  CLI::App* preview = app.add_subcommand(
      "preview", "Tune the effect in a browser: a local page with the picture and every parameter");
  preview->add_option("INPUT", o.input, "Input image; in.####.png with --frames")->required();
  preview->add_option("--drop", o.drop, "Drop layer that shapes the surface (default: the input)");
  preview->add_option("--comp", o.comp, "Composition file (JSON) with light layers");
  preview
      ->add_option("--set", o.sets,
                   "Starting values: NAME=VALUE or keys NAME=V@TIME,... as render takes them")
      ->allow_extra_args(false);
  preview->add_option("--frames", o.frames,
                      "Frames the time slider steps through, as render takes them");
  preview->add_option("--fps", o.fps, "Frames per second (default 24)");
  preview->add_option("--port", o.port, "Port on 127.0.0.1 (default: a free one)")
      ->transform(WholeNumber(0, 65535));
  commands.preview = preview;

  commands.params = app.add_subcommand(
      "params", "List every parameter: key, type, animatable, id, name, ranges, default");
  commands.params->add_flag("--exact", o.exact, "Every decimal of the stored values");
  commands.about = app.add_subcommand("about", "Print the effect's about text");
  commands.frames =
      app.add_subcommand("frames", "Split a frame list into chunks for a farm, one per line");
  commands.frames->add_option("LIST", o.chunk_frames, "Frames as --frames takes them")->required();
  // The range starts at 1, unlike the other counts, where 0 stands for the default.
  commands.frames->add_option("--chunk", o.chunk_size, "Frames per chunk (default 1)")
      ->transform(WholeNumber(1, 1000000));
  return commands;
}

// "2,4" gives x = 2 and y = 4; "3" gives 3 for both. The outputs are written only after every
// check, so they are untouched when this throws. "2," fails because the part after the comma is
// empty.
void ParseDownsample(const std::string& text, int* x, int* y) {
  const std::size_t comma = text.find(',');
  long nx = 0;
  long ny = 0;
  const bool ok =
      ParseWhole(std::string_view(text).substr(0, comma), &nx) &&
      (comma == std::string::npos ? (ny = nx, true)
                                  : ParseWhole(std::string_view(text).substr(comma + 1), &ny));
  // The bounds are tested on the long values, before they are narrowed to int.
  if (!ok || nx < 1 || ny < 1 || nx > 64 || ny > 64) {
    throw UsageError("--downsample " + text::Quoted(text) +
                     ": write N or N,M with whole numbers 1 to 64");
  }
  *x = static_cast<int>(nx);
  *y = static_cast<int>(ny);
}

// From 1/100 to 100, with terms up to 10000: with these the effect's layer
// coordinates and tile counts stay well inside their 32-bit forms.
PF_RationalScale ParsePixelAspect(const std::string& text) {
  constexpr long kLargestTerm = 10000;
  const std::size_t slash = text.find('/');
  long num = 0;
  // The denominator for the decimal form; the NUM/DEN form overwrites it.
  long den = kLargestTerm;
  bool ok = false;
  if (slash == std::string::npos) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A decimal becomes a ratio over 10000, exact for the usual 0.9, 1.0926, 2.
    ok = !text.empty() && ec == std::errc() && ptr == end && value >= 0.01 && value <= 100;
    // 1.0926 becomes 10926 over 10000. Rounding matters because the product may land just below
    // the whole number, and lround is called only for a checked value, as its result for nan or
    // infinity is unspecified.
    num = ok ? std::lround(value * kLargestTerm) : 0;
  } else {
    // A second slash, as in "1/2/3", is refused because ParseWhole must consume everything after
    // the first one.
    ok = ParseWhole(std::string_view(text).substr(0, slash), &num) &&
         ParseWhole(std::string_view(text).substr(slash + 1), &den) && num > 0 && den > 0 &&
         num <= kLargestTerm && den <= kLargestTerm;
  }
  // Products of terms up to 10000 fit a long.
  ok = ok && num * 100 >= den && num <= den * 100;
  // Cross products compare the ratio exactly, without a division: 1/100 passes as 100 >= 100,
  // while 1/101 fails as 100 < 101.
  if (!ok) {
    throw UsageError("--pixel-aspect " + text::Quoted(text) +
                     ": write NUM/DEN (whole numbers up to 10000, such as 10/11) or a decimal, "
                     "from 0.01 to 100");
  }
  return {static_cast<A_long>(num), static_cast<A_u_long>(den)};
}

RequestedPasses ParsePasses(const std::string& text, bool only) {
  RequestedPasses passes;
  passes.only = only;
  if (text.empty()) {
    if (only) throw UsageError("--pass-only needs --pass LIST (normals, st, height)");
    return passes;
  }
  const std::vector<std::string> names = {"normals", "st", "height"};
  std::size_t start = 0;
  // The <= lets a trailing comma be noticed: for "st," the second round starts at 3, the text's
  // length, finds an empty name and refuses it. After a proper last name start is one past the
  // length, which ends the loop.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, comma - start);
    // Points at the flag to set, so an unknown name is simply null. A name given twice sets the
    // same flag again.
    bool* asked = name == "normals"  ? &passes.normals
                  : name == "st"     ? &passes.st_map
                  : name == "height" ? &passes.height
                                     : nullptr;
    if (asked == nullptr) {
      const std::string guess = DidYouMean(name, names);
      throw UsageError("--pass: unknown pass " + text::Quoted(name) +
                       (guess.empty() ? "; the passes are normals, st and height" : guess));
    }
    *asked = true;
    start = comma + 1;
  }
  return passes;
}

double ParseFps(const std::string& text) {
  const std::size_t slash = text.find('/');
  double rate = 0;
  double num = 0;
  double den = 0;
  // 24000/1001 gives about 23.976. ParsePositive refuses a zero denominator before the division,
  // and the last test catches a quotient of two finite numbers that overflows, such as
  // 1e300/1e-300.
  const bool ok = slash == std::string::npos
                      ? ParsePositive(text, &rate)
                      : ParsePositive(std::string_view(text).substr(0, slash), &num) &&
                            ParsePositive(std::string_view(text).substr(slash + 1), &den) &&
                            (rate = num / den, std::isfinite(rate));
  if (!ok) {
    throw UsageError("--fps " + text::Quoted(text) +
                     ": write a rate above 0 as a number (25, 29.97) or a ratio (24000/1001)");
  }
  // Exactly 1000 is accepted.
  if (rate > 1000)
    throw UsageError("--fps " + text::Quoted(text) + ": at most 1000 frames per second");
  return rate;
}

// Checks what the parser could not and converts the texts into typed values. It throws UsageError
// for a bad option value and RenderError for an output that is a directory, so a request is
// returned only when every check has passed.
RenderRequest ToRequest(const CliOptions& o) {
  RenderRequest request;
  request.input = o.input;
  request.output = o.output;
  request.drop = o.drop;
  // Before the format's name is looked for: `-o renders/` means the folder.
  if (std::error_code error; std::filesystem::is_directory(o.output, error)) {
    throw RenderError("cannot write " + o.output +
                      ": it is a directory; give a file name such as " +
                      (std::filesystem::path(o.output) / "out.png").string());
  }
  // Keys may be written in frames, which need the rate.
  request.fps = ParseFps(o.fps);
  // Each setting is compared with the earlier ones by its table entry, not by the text typed, and
  // is added only afterwards, so it never meets itself.
  for (const std::string& text : o.sets) {
    ParamSetting setting = ParseSetting(text, request.fps);
    for (const ParamSetting& earlier : request.settings) {
      if (earlier.entry == setting.entry) {
        throw UsageError(std::string("--set: ") + setting.entry->key + " is given twice");
      }
    }
    request.settings.push_back(std::move(setting));
  }
  // Without --depth none of these lines applies and the request keeps its initial depth.
  if (o.depth == "8") request.depth = image::Depth::k8;
  if (o.depth == "16") request.depth = image::Depth::k16;
  if (o.depth == "float" || o.depth == "half") request.depth = image::Depth::kFloat;
  request.half = o.depth == "half";
  request.input_space = o.input_space;
  request.working_space = o.working_space;
  request.output_space = o.output_space;
  request.drop_space = o.drop_space;
  request.ocio = o.ocio;
  request.high_quality = o.quality == "high";
  // Parsed only when given, since an empty text would be refused; otherwise the request's own
  // defaults stand.
  if (!o.downsample.empty())
    ParseDownsample(o.downsample, &request.downsample_x, &request.downsample_y);
  if (!o.pixel_aspect.empty()) request.pixel_aspect = ParsePixelAspect(o.pixel_aspect);
  request.layer = o.layer;
  request.drop_layer = o.drop_layer;
  request.part = o.part;
  request.comp = o.comp;
  // The finite test is needed for nan, which compares false with everything and would slip past
  // both bounds.
  if (!std::isfinite(o.seconds) || o.seconds < 0 || o.seconds > kLatestSeconds)
    throw UsageError("--time must be 0 to " + std::to_string(kLatestSeconds) + " seconds");
  request.seconds = o.seconds;
  if (!o.frames.empty()) {
    // This looks at the value, not at whether the option was given, so `--time 0` together with
    // --frames is accepted.
    if (o.seconds != 0) throw UsageError("give --time or --frames, not both");
    request.frames = ParseFrameSpec(o.frames);
  }
  request.png_level = o.png_level;
  request.skip_existing = o.skip_existing;
  request.keep_going = o.keep_going;
  request.threads = o.threads;
  request.frames_in_flight = o.frames_in_flight;
  request.quiet = o.quiet;
  request.verbose = o.verbose;
  request.no_overwrite = o.no_overwrite;
  // Called even without --pass, so that --pass-only on its own is refused.
  request.passes = ParsePasses(o.passes, o.pass_only);
  return request;
}

}  // namespace vox::cli
