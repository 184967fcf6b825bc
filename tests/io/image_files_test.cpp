// Image files through the renderer: written whole or not at all, never over
// a source, through symlinks and with their permissions; channels taken by
// name; the header, windows and pixel types kept; damage and impossible sizes
// refused.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTiledOutputPart.h>
#include <OpenImageIO/imageio.h>

#include "image/host_image.h"
#include "io/file_errors.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawned_run.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;
using vox::testing::Slurp;

using vox::testing::kSanitized;
using vox::testing::Outcome;
using vox::testing::Spawn;

// With ambient at 100 and the other terms at 0, a flat white drop gives the input back. It starts
// with a space because tests append it straight to a path, and --quiet lets a test expect an empty
// standard error.
constexpr const char* kIdentity =
    " --set ambient=100 --set diffuse=0 --set specular=0 --set softness=0 --quiet";

// Values as floats with 1 as full intensity, channel after channel.
struct Picture {
  // Values are interleaved: channel c of pixel p is values[p * nchannels + c], with the rows from
  // the top one after another.
  OIIO::ImageSpec image_spec;
  std::vector<float> values;
};

// Takes width * height * nchannels floats, which OpenImageIO converts to the spec's type. The
// ASSERT macros return from this helper alone, so after a failure the calling test runs on,
// already marked as failed.
void Write(const fs::path& path, const OIIO::ImageSpec& image_spec,
           const std::vector<float>& values) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->open(path.string(), image_spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, values.data()));
  // Some encoders write their last data on closing, so a failure can show up here first.
  ASSERT_TRUE(out->close());
}

Picture Read(const fs::path& path) {
  Picture picture;
  OIIO::ImageSpec config;
  // Asks for straight alpha as stored. By default OpenImageIO would multiply the colour of PNG and
  // similar files by alpha, and the values would no longer be those written.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    // The picture is empty here and its spec is the default one. The failure recorded is not
    // fatal, so callers carry on with no values.
    return picture;
  }
  picture.image_spec = in->spec();
  picture.values.resize(picture.image_spec.image_pixels() * picture.image_spec.nchannels);
  // Reads the first part at full resolution; the other parts of a multi-part file are not looked
  // at.
  EXPECT_TRUE(in->read_image(0, 0, 0, picture.image_spec.nchannels, TypeDesc::FLOAT,
                             picture.values.data()));
  return picture;
}

// A repeatable card of values, in full-intensity fractions on a 1/255 grid.
std::vector<float> Card(int width, int height, int channels, int seed = 1) {
  // Multiples of 1/255 come back from an 8-bit file without rounding. The i / channels term shifts
  // the pattern from pixel to pixel: with 4 channels and seed 1, the first channel is 101 in pixel
  // 0 and (4 * 37 + 101 + 11) % 256 = 4 in pixel 1.
  std::vector<float> values;
  for (int i = 0; i < width * height * channels; ++i) {
    values.push_back(static_cast<float>((i * 37 + seed * 101 + (i / channels) * 11) % 256) / 255.f);
  }
  return values;
}

// Gives -1 for a name the file lacks. Tests use that both to see that a channel was dropped and to
// stand for an alpha the input never had, so check the result before indexing with it.
int Channel(const OIIO::ImageSpec& image_spec, const std::string& name) {
  for (int c = 0; c < image_spec.nchannels; ++c) {
    if (image_spec.channel_name(c) == name) return c;
  }
  return -1;
}

class ImageFilesTest : public testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_ / name; }

  Outcome Voxamere(const std::string& args, const std::string& prefix = "") const {
    // Standard error passes through a file inside the scratch directory. Entries() lists dot files
    // too, so the tests that expect an exact listing need that file to be gone once Spawn returns.
    return Spawn(prefix + " '" VOXAMERE_BIN "' " + args, dir_ / ".stderr");
  }

  // A flat white drop layer of the given size, under which the identity
  // lighting gives the input back.
  std::string WhiteDrop(int width, int height) const {
    // The size is part of the name, so drops of two sizes can stand side by side in one test.
    const fs::path path =
        Path("white" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    Write(path, OIIO::ImageSpec(width, height, 3, TypeDesc::UINT8),
          std::vector<float>(static_cast<std::size_t>(width) * height * 3, 1.f));
    // Starts with a space so that it can be appended to other arguments. The path goes in
    // unquoted, so the scratch directory's name must hold no spaces.
    return " --drop " + path.string();
  }

  // Lists the top level, dot files included, in sorted order. Compared with an exact list it
  // therefore also shows a temporary file that a failed write left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A noisy input whose encoding in any format is far beyond a few kilobytes.
  void WriteNoise(const fs::path& path, int width, int height) const {
    // The seed is fixed and the standard defines the sequence of mt19937, so the noise is the same
    // in each run and on each platform.
    std::mt19937 random(7);
    std::vector<float> values(static_cast<std::size_t>(width) * height * 3);
    for (float& v : values) v = static_cast<float>(random() % 256) / 255.f;
    Write(path, OIIO::ImageSpec(width, height, 3, TypeDesc::UINT8), values);
  }

  // Must stay declared before dir_: members are initialised in order of declaration, and dir_
  // takes its path from this one.
  vox::testing::ScratchDir scratch_{"vox-image-files"};
  const fs::path dir_ = scratch_.path();
};

// ------------------------------------------------------- writes that fail

class FailedWriteTest : public ImageFilesTest, public testing::WithParamInterface<const char*> {};

// At a file size limit every format fails with the cause, keeping the old file.
TEST_P(FailedWriteTest, FileSizeLimitKeepsTheOldOutput) {
  // 256 x 192 x 3 is 147456 bytes of noise, which hardly compresses. The limit of 16 blocks is at
  // most 16 KiB, whether the shell counts blocks of 512 or of 1024 bytes, so the output cannot
  // fit.
  WriteNoise(Path("in.png"), 256, 192);
  const std::string out = "out." + std::string(GetParam());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the renderer starts.
  std::ofstream(Path(out)) << "previous";
  const Outcome run =
      Voxamere("render " + Path("in.png").string() + " -o " + Path(out).string() + " --quiet",
               "ulimit -f 16;");
  EXPECT_EQ(run.status, 1) << run.err;
  // The whole of standard error is compared, so a further line from a codec would fail the test as
  // well.
  EXPECT_EQ(run.err, "voxamere: cannot write " + Path(out).string() +
                         ": the file would exceed the file size limit (ulimit -f)\n");
  EXPECT_EQ(Slurp(Path(out)), "previous");
  // The old file and the input are left and nothing else, so the partial output was removed too.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", out}));
}

// A full disk says so, and the old file stays. Needs a mount namespace.
TEST_P(FailedWriteTest, FullDiskKeepsTheOldOutput) {
  WriteNoise(Path("in.png"), 256, 192);
  fs::create_directory(Path("disk"));
  const std::string out = Path("disk/out." + std::string(GetParam())).string();
  // The mounted disk can be seen inside the namespace only and goes away with it. The shell there
  // therefore copies its listing and the old file's content to this file outside the disk.
  const std::string check = Path("after").string();
  // Exit code 99 marks a mount that failed, apart from the renderer's own codes. The script stands
  // in double quotes, so its dollar signs are escaped: otherwise the outer shell would expand
  // $status and $? before the inner one ran.
  const std::string mount = "unshare -m sh -c \"mount -t tmpfs -o size=32k tmpfs " +
                            Path("disk").string() + " || exit 99; printf previous > " + out +
                            "; '" VOXAMERE_BIN "' render " + Path("in.png").string() + " -o " +
                            out + " --quiet; status=\\$?; ls -A " + Path("disk").string() + " > " +
                            check + "; cat " + out + " >> " + check + "; exit \\$status\"";
  const Outcome run = Spawn(mount, dir_ / ".stderr");
  // Making a mount namespace usually needs privileges; without them unshare or mount fails and the
  // test is skipped, not failed.
  if (run.status == 99 || run.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << run.err;
  }
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "voxamere: cannot write " + out +
                         ": no space left on the device; free some space or write elsewhere\n");
  // First what ls printed, one name and its newline, then the content, to which printf added no
  // newline. A temporary file left on the disk would add a name.
  EXPECT_EQ(Slurp(check), "out." + std::string(GetParam()) + "\nprevious");
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedWriteTest, testing::Values("png", "tif", "exr", "jpg"),
                         [](const auto& test) { return std::string(test.param); });

// An encoder that runs out of room part-way is a failure whatever the codec
// itself reports.
TEST(EncoderFailure, EveryFormatReportsAWriteCutShort) {
  vox::image::HostImage image(64, 48, vox::image::Depth::k8);
  image.Fill([](A_long x, A_long y) {
    // PF_Pixel starts with alpha, here opaque. The largest values are 63 * 4 = 252 and 47 * 5 =
    // 235, which fit a byte; x * y is wrapped to fit.
    return PF_Pixel{255, static_cast<A_u_char>(x * 4), static_cast<A_u_char>(y * 5),
                    static_cast<A_u_char>((x * y) % 256)};
  });
  for (const char* name : {"a.png", "a.tif", "a.exr", "a.jpg"}) {
    SCOPED_TRACE(name);
    // With ample room the same image must encode in each format, so the failure below comes from
    // the room of 300 and not from the image.
    EXPECT_FALSE(vox::io::EncodeImage(image, name, nullptr, 1u << 30).empty());
    try {
      vox::io::EncodeImage(image, name, nullptr, 300);
      // Reached when nothing was thrown; without this line a codec that hides the shortage would
      // pass.
      ADD_FAILURE() << "a cut-short encoding passed";
    } catch (const vox::io::FileError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("cannot write ") + name + ": out of memory while encoding");
    }
  }
}

TEST_F(ImageFilesTest, UntestedOutputFormatsAreRefusedBeforeRendering) {
  WriteNoise(Path("in.png"), 8, 6);
  for (const char* out : {"out.jp2", "out.j2k", "out.bmp", "out.tga", "out.sgi", "out"}) {
    const Outcome run = Voxamere("render " + Path("in.png").string() + " -o " + Path(out).string());
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_NE(run.err.find("end the name in .png, .tif, .exr or .jpg"), std::string::npos)
        << run.err;
  }
  // The listing still holds the input alone: the refusal came before any output or temporary file
  // was left.
  EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
}

// ------------------------------------------------------- interrupted writes

struct Interruption {
  const char* name;
  // Handed to the helper program as its first argument, so the signal numbers are text here.
  const char* how;  // a signal number, or "exit"
  // The exit status expected, 128 plus the signal number as shells report it: 130 for SIGINT, 143
  // for SIGTERM, 129 for SIGHUP.
  int status;
};
void PrintTo(const Interruption& c, std::ostream* os) {
  *os << c.name;
}

class InterruptedWriteTest : public ImageFilesTest,
                             public testing::WithParamInterface<Interruption> {};

// Frame 1 was written, frame 2 was being written: frame 1 stays whole, the old
// frame 2 is untouched, and no temporary file is left.
TEST_P(InterruptedWriteTest, KeepsFinishedFramesAndLeavesNoTemporary) {
  std::ofstream(Path("frame2.png")) << "previous";
  // The file being written when the interruption comes is named first, the finished one second.
  const Outcome run = Spawn("'" INTERRUPTED_WRITER_BIN "' " + std::string(GetParam().how) + " " +
                                Path("frame2.png").string() + " " + Path("frame1.png").string(),
                            dir_ / ".stderr");
  EXPECT_EQ(run.status, GetParam().status);
  // An exact listing, so a temporary file left beside the two frames would show.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"frame1.png", "frame2.png"}));
  EXPECT_EQ(Slurp(Path("frame1.png")), "whole");
  EXPECT_EQ(Slurp(Path("frame2.png")), "previous");
}

INSTANTIATE_TEST_SUITE_P(Ways, InterruptedWriteTest,
                         testing::Values(Interruption{"sigint", "2", 128 + SIGINT},
                                         Interruption{"sigterm", "15", 128 + SIGTERM},
                                         Interruption{"sighup", "1", 128 + SIGHUP},
                                         Interruption{"exit", "exit", 1}),
                         [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------- codec messages

struct CodecEnd {
  // Doubles as the helper's argument and as the name of the test case, so it must be made of
  // letters, digits and underscores.
  const char* name;
  // True for each end that must bring the chatter back, which includes "exit", where the program
  // ends with an error message and not by a signal.
  bool crashes;
};

void PrintTo(const CodecEnd& c, std::ostream* os) {
  *os << c.name;
}

class CodecMessagesTest : public ImageFilesTest, public testing::WithParamInterface<CodecEnd> {};

// Chatter stays off the screen; a crash brings it back with the crash's report.
TEST_P(CodecMessagesTest, ChatterIsDroppedAndACrashReachesStandardError) {
  const Outcome run =
      Spawn(std::string("'" CRASHING_CODEC_BIN "' ") + GetParam().name, Path(".stderr"));
  if (!GetParam().crashes) {
    EXPECT_EQ(run.status, 0);
    // The exact text shows two things: the codec's chatter is gone, and what the renderer prints
    // itself still arrives.
    EXPECT_EQ(run.err, "the renderer's own line\n");
    return;
  }
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("codec chatter"), std::string::npos) << run.err;
  // The program must have ended before it got to this line, which shows that the crash path was
  // taken.
  EXPECT_EQ(run.err.find("the renderer's own line"), std::string::npos) << run.err;
  // A sanitizer reports the fault itself, on the standard error given back.
  if (kSanitized && std::string(GetParam().name) == "segv") {
    EXPECT_NE(run.err.find("SEGV"), std::string::npos) << run.err;
  }
  if (std::string(GetParam().name) == "exit") {
    EXPECT_NE(run.err.find("voxamere: cannot write out.png: the encoder gave up"),
              std::string::npos)
        << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, CodecMessagesTest,
                         testing::Values(CodecEnd{"chatter", false}, CodecEnd{"abort", true},
                                         CodecEnd{"segv", true}, CodecEnd{"exit", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------- the sources are safe

struct SameFileCase {
  const char* name;
  // Spliced into a shell command, so $(basename {}) is expanded by the shell after the braces have
  // been replaced.
  const char* args;  // {} stands for the scratch directory
};
void PrintTo(const SameFileCase& c, std::ostream* os) {
  *os << c.name;
}

class SameFileTest : public ImageFilesTest, public testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, OutputThatIsASourceIsRefused) {
  WriteNoise(Path("in.png"), 8, 6);
  // These frames have the same bytes as in.png but are files of their own, so a check that
  // compared content would refuse too much. The hard link and the symlink below do lead to in.png
  // itself.
  for (int f = 0; f < 3; ++f)
    fs::copy_file(Path("in.png"), Path("in.000" + std::to_string(f) + ".png"));
  fs::create_hard_link(Path("in.png"), Path("hard.png"));
  fs::create_symlink(Path("in.png"), Path("link.png"));
  const std::vector<std::string> before = Entries();
  const std::string original = Slurp(Path("in.png"));
  std::string args = GetParam().args;
  // Replaces the braces until none are left. It ends because the directory's path holds no {}
  // itself; with /t as the directory, "{}/in.png -o {}/hard.png" becomes "/t/in.png -o
  // /t/hard.png".
  for (std::size_t at; (at = args.find("{}")) != std::string::npos;) {
    args.replace(at, 2, dir_.string());
  }
  const Outcome run = Voxamere("render " + args + " --quiet");
  // Status 2 sets a refused command line apart from a failed read or write, which the other tests
  // here expect as 1.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("is the same file as"), std::string::npos) << run.err;
  // Neither a new file nor a missing one: the refusal leaves the directory as it was, and the
  // contents compared below show that no source was written over.
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(Slurp(Path("in.png")), original);
  EXPECT_EQ(Slurp(Path("in.0001.png")), original);
}

// In sequence_frame both patterns give in.0000.png for frame 0. In drop_layer the input is a
// separate copy and the output is a hard link to the drop, so drops have to be checked as well as
// inputs. In sequence_drop the outputs fall on the frames of a drop sequence.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFileTest,
    testing::Values(SameFileCase{"same_name", "{}/in.png -o {}/in.png"},
                    SameFileCase{"other_spelling", "{}/in.png -o {}/../$(basename {})/./in.png"},
                    SameFileCase{"hard_link", "{}/in.png -o {}/hard.png"},
                    SameFileCase{"symlink", "{}/in.png -o {}/link.png"},
                    SameFileCase{"drop_layer", "{}/in.0000.png --drop {}/in.png -o {}/hard.png"},
                    SameFileCase{"sequence_frame", "{}/in.####.png --frames 0-2 -o {}/in.%04d.png"},
                    SameFileCase{"sequence_drop",
                                 "{}/in.png --drop {}/in.####.png --frames 0-2 -o "
                                 "{}/in.%04d.png"}),
    [](const auto& test) { return std::string(test.param.name); });

struct SharedOutputCase {
  const char* name;
  // Runs after a cd joined by &&, so if the directory cannot be entered these commands do not run
  // somewhere else.
  const char* setup;   // shell commands run in the scratch directory first
  const char* output;  // under the scratch directory, for --frames 1-2
};
void PrintTo(const SharedOutputCase& c, std::ostream* os) {
  *os << c.name;
}

class SharedOutputTest : public ImageFilesTest,
                         public testing::WithParamInterface<SharedOutputCase> {};

// Two frames that would write one file are refused before either renders, in
// one line, whether the file exists yet or not.
TEST_P(SharedOutputTest, FramesWritingOneFileAreRefused) {
  WriteNoise(Path("in.png"), 8, 6);
  const Outcome setup = Spawn("cd '" + dir_.string() + "' && " + GetParam().setup, dir_ / ".err");
  ASSERT_EQ(setup.status, 0) << setup.err;
  const std::vector<std::string> before = Entries();
  const Outcome run = Voxamere("render " + Path("in.png").string() + " --frames 1-2 -o '" +
                               Path(GetParam().output).string() + "' --quiet");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("are one file"), std::string::npos) << run.err;
  // The first newline is the last character, so there is one line. An empty text would pass as
  // well, since npos equals 0 - 1 in this type, but the check before this one has ruled that out.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(Entries(), before);
}

// dd/#/../same.png becomes dd/1/../same.png and dd/2/../same.png, both of them dd/same.png. In the
// dangling case out.1.png does not exist yet, so comparing file identities on disk is not enough:
// the link has to be followed by name.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SharedOutputTest,
    testing::Values(
        SharedOutputCase{"dot_dot", "mkdir -p dd/1 dd/2", "dd/#/../same.png"},
        SharedOutputCase{"symlink_to_a_frame", "touch out.1.png && ln -s out.1.png out.2.png",
                         "out.#.png"},
        SharedOutputCase{"dangling_symlink_to_a_frame", "ln -s out.1.png out.2.png", "out.#.png"},
        SharedOutputCase{"hard_link", "touch out.1.png && ln out.1.png out.2.png", "out.#.png"},
        SharedOutputCase{"symlinked_directories", "mkdir d1 && ln -s d1 d2", "d#/out.png"}),
    [](const auto& test) { return std::string(test.param.name); });

// Writing through a symlink replaces its target, which keeps its permissions;
// loops and unreadable inputs say what they are.
TEST_F(ImageFilesTest, SymlinksAndPermissions) {
  WriteNoise(Path("in.png"), 8, 6);
  std::ofstream(Path("target.png")) << "previous";
  // 0640 differs from the 0644 that a new file gets under the usual umask of 022, so permissions
  // that were not carried over would show.
  fs::permissions(Path("target.png"), fs::perms(0640));
  // A relative target is resolved from the link's own directory, not from the one the renderer
  // runs in.
  fs::create_symlink("target.png", Path("link.png"));
  Outcome run = Voxamere("render " + Path("in.png").string() + " -o " + Path("link.png").string() +
                         " --quiet");
  ASSERT_EQ(run.status, 0) << run.err;
  // A rename onto the link's own name would have put a plain file in its place; the new picture
  // must be in the target instead.
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(Read(Path("target.png")).image_spec.width, 8);
  EXPECT_EQ(fs::status(Path("target.png")).permissions(), fs::perms(0640));

  // A device takes the bytes in place and stays a device.
  fs::create_symlink("/dev/null", Path("null.png"));
  run = Voxamere("render " + Path("in.png").string() + " -o " + Path("null.png").string() +
                 " --quiet");
  EXPECT_EQ(run.status, 0) << run.err;
  // Replacing the target by rename, as for a plain file, would turn the device into an ordinary
  // file when the tests run as the superuser.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // Each link names the other, so following either never reaches a file. The first run below meets
  // the loop as its output, the second as its input.
  fs::create_symlink("loop_b.png", Path("loop_a.png"));
  fs::create_symlink("loop_a.png", Path("loop_b.png"));
  run = Voxamere("render " + Path("in.png").string() + " -o " + Path("loop_a.png").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("symlink loop"), std::string::npos) << run.err;
  run = Voxamere("render " + Path("loop_a.png").string() + " -o " + Path("out.png").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + Path("loop_a.png").string() + ": a symlink loop"),
            std::string::npos)
      << run.err;

  if (geteuid() != 0) {  // the superuser reads anything
    // This leaves the input unreadable, so a test step that still needs in.png must come before
    // it.
    fs::permissions(Path("in.png"), fs::perms::none);
    run = Voxamere("render " + Path("in.png").string() + " -o " + Path("out.png").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("permission denied"), std::string::npos) << run.err;
  }
  // Covers both runs that named out.png, the one with the looped input and the one with the
  // unreadable input.
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// ------------------------------------------------------- channels by name

struct LayoutCase {
  const char* name;
  const char* file;
  std::vector<std::string> channels;
  const char* args;
  // Runs in parallel with out_colour and must have its length. "none" names no channel of the
  // input: the lookup gives -1 and the output is then expected to be 1, an opaque alpha.
  std::vector<std::string> colour;      // input channels expected as output R, G, B, A
  std::vector<std::string> out_colour;  // their names in the output
  // Each of these must exist in the input, because their index is used without a check for -1.
  std::vector<std::string> carried;     // input channels expected unchanged in the output
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class ChannelLayoutTest : public ImageFilesTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(ChannelLayoutTest, ColourAndAlphaComeFromTheirNames) {
  const LayoutCase& c = GetParam();
  const fs::path in = Path(c.file);
  const bool exr = in.extension() == ".exr";
  OIIO::ImageSpec image_spec(8, 6, static_cast<int>(c.channels.size()),
                             exr ? TypeDesc::HALF : TypeDesc::UINT8);
  image_spec.channelnames = c.channels;
  // Channel gives -1 when there is no "A", which is also what OpenImageIO uses for a spec without
  // alpha.
  image_spec.alpha_channel = Channel(image_spec, "A");
  // Opaque alpha, so that straight and premultiplied files mean the same.
  std::vector<float> values = Card(8, 6, image_spec.nchannels);
  // Either name may be missing, and the loop then skips it. The 48 here and below is the pixel
  // count, 8 x 6.
  for (int c_alpha : {Channel(image_spec, "A"), Channel(image_spec, "diffuse.A")}) {
    if (c_alpha < 0) continue;
    for (std::size_t p = 0; p < 48; ++p) values[p * image_spec.nchannels + c_alpha] = 1.f;
  }
  Write(in, image_spec, values);
  const std::string out_name = exr ? "out.exr" : "out.tif";
  const Outcome run = Voxamere("render " + in.string() + " -o " + Path(out_name).string() + " " +
                               c.args + WhiteDrop(8, 6) + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture source = Read(in);
  const Picture out = Read(Path(out_name));
  for (std::size_t k = 0; k < c.colour.size(); ++k) {
    const int from = Channel(source.image_spec, c.colour[k]);
    const int to = Channel(out.image_spec, c.out_colour[k]);
    ASSERT_GE(to, 0) << c.out_colour[k];
    for (std::size_t p = 0; p < 48; ++p) {
      const float expected =
          from >= 0 ? source.values[p * source.image_spec.nchannels + from] : 1.f;
      // One step of the output's integers, or the host's 1/32768 in half.
      ASSERT_NEAR(out.values[p * out.image_spec.nchannels + to], expected, 1.5 / 255)
          << c.colour[k] << " at pixel " << p;
    }
  }
  for (const std::string& name : c.carried) {
    const int from = Channel(source.image_spec, name);
    const int to = Channel(out.image_spec, name);
    ASSERT_GE(to, 0) << name << " was dropped";
    // The type is checked apart from the values, because a half widened to float would still
    // compare equal below.
    EXPECT_EQ(out.image_spec.channelformat(to), source.image_spec.channelformat(from)) << name;
    for (std::size_t p = 0; p < 48; ++p) {
      // Compared exactly, unlike the colour above: a carried channel does not go through the
      // rendering and has no rounding to excuse.
      ASSERT_EQ(out.values[p * out.image_spec.nchannels + to],
                source.values[p * source.image_spec.nchannels + from])
          << name << " at pixel " << p;
    }
  }
  // Catches channels that nobody asked for. In five_channels the mask has no place in the TIFF
  // output, so 4 channels are expected and not 5.
  EXPECT_EQ(out.image_spec.nchannels, static_cast<int>(c.out_colour.size() + c.carried.size()));
}

// In layer_after_alpha the layer has no alpha of its own: the output's diffuse.A must be 1, and
// the plain A is carried instead of being taken for it, which makes 4 + 1 channels. In the grey
// cases one Y fills R, G and B.
INSTANTIATE_TEST_SUITE_P(
    Files, ChannelLayoutTest,
    testing::Values(
        LayoutCase{"layer_after_alpha",
                   "layered.exr",
                   {"A", "diffuse.R", "diffuse.G", "diffuse.B"},
                   "--layer diffuse",
                   {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"},
                   {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"},
                   {"A"}},
        LayoutCase{"plain_beside_a_layer",
                   "both.exr",
                   {"R", "G", "B", "A", "specular.R", "specular.G", "specular.B"},
                   "",
                   {"R", "G", "B", "A"},
                   {"R", "G", "B", "A"},
                   {"specular.R", "specular.G", "specular.B"}},
        LayoutCase{"depth_is_not_alpha",
                   "rgbz.exr",
                   {"R", "G", "B", "Z"},
                   "",
                   {"R", "G", "B", "none"},
                   {"R", "G", "B", "A"},
                   {"Z"}},
        LayoutCase{
            "grey", "grey.png", {"Y"}, "", {"Y", "Y", "Y", "none"}, {"R", "G", "B", "A"}, {}},
        LayoutCase{"grey_alpha",
                   "grey_alpha.png",
                   {"Y", "A"},
                   "",
                   {"Y", "Y", "Y", "A"},
                   {"R", "G", "B", "A"},
                   {}},
        LayoutCase{"five_channels",
                   "five.tif",
                   {"R", "G", "B", "A", "mask"},
                   "",
                   {"R", "G", "B", "A"},
                   {"R", "G", "B", "A"},
                   {}}),
    [](const auto& test) { return std::string(test.param.name); });

// A channel beyond the colour carried into an OpenEXR output keeps its
// values whatever type its file holds it in; the types OpenEXR lacks go as
// floats.
TEST_F(ImageFilesTest, CarriedChannelsKeepTheirValuesInEveryType) {
  for (const TypeDesc type :
       {TypeDesc::UINT8, TypeDesc::INT8, TypeDesc::UINT16, TypeDesc::INT16, TypeDesc::UINT32,
        TypeDesc::INT32, TypeDesc::HALF, TypeDesc::FLOAT, TypeDesc::DOUBLE}) {
    SCOPED_TRACE(type.c_str());
    // No channel names are given, so OpenImageIO picks its default ones. The test reads the fifth
    // channel's name back from the file below and does not assume it.
    OIIO::ImageSpec image_spec(8, 6, 5, type);
    image_spec.alpha_channel = 3;
    std::vector<float> values = Card(8, 6, 5);
    for (std::size_t p = 0; p < 48; ++p) values[p * 5 + 3] = 1.f;
    const fs::path in = Path("five.tif");
    Write(in, image_spec, values);
    const Outcome run = Voxamere("render " + in.string() + " -o " + Path("out.exr").string() +
                                 WhiteDrop(8, 6) + kIdentity);
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected values are read from the file and not taken from Card, because writing them in
    // a narrow type has already rounded them.
    const Picture source = Read(in);
    const Picture out = Read(Path("out.exr"));
    const std::string name = source.image_spec.channel_name(4);
    const int to = Channel(out.image_spec, name);
    ASSERT_GE(to, 0) << name << " was dropped";
    // As the TIFF file holds it: its encoder widens half to float.
    const TypeDesc stored = source.image_spec.channelformat(4);
    const bool exr_holds =
        stored == TypeDesc::HALF || stored == TypeDesc::FLOAT || stored == TypeDesc::UINT32;
    // The three types OpenEXR has, half, float and 32-bit unsigned, must be kept as they are; the
    // others must arrive as float.
    EXPECT_EQ(out.image_spec.channelformat(to), exr_holds ? stored : TypeDesc(TypeDesc::FLOAT));
    for (std::size_t p = 0; p < 48; ++p) {
      ASSERT_EQ(out.values[p * out.image_spec.nchannels + to], source.values[p * 5 + 4])
          << "pixel " << p;
    }
  }
}

// A multi-part file with tiled parts, as the OpenEXR library writes it: parts
// p0, p1, ... of 16 x 16 tiles ('t') or scanlines ('s'), each its own values.
void WriteParts(const fs::path& path, const std::string& kinds) {
  // Neither side is a multiple of 16, so the tiles at the edges are partial: three columns, the
  // last 8 pixels wide, and two rows, the last 8 pixels high.
  constexpr int kWidth = 40;
  constexpr int kHeight = 24;
  std::vector<Imf::Header> headers;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    Imf::Header header(kWidth, kHeight);
    header.setName("p" + std::to_string(i));
    for (const char* c : {"R", "G", "B", "A"}) header.channels().insert(c, Imf::Channel(Imf::HALF));
    header.setType(kinds[i] == 't' ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
    // A tiled part needs a tile description in its header; ONE_LEVEL means full resolution without
    // reduced copies.
    if (kinds[i] == 't') header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
    headers.push_back(header);
  }
  // The OpenEXR library writes the headers of all parts at the start of the file, so the list has
  // to be complete before the file is opened.
  Imf::MultiPartOutputFile file(path.c_str(), headers.data(), static_cast<int>(headers.size()));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    std::vector<half> pixels(kWidth * kHeight * 4);
    // The part's index shifts the pattern, so swapped parts would show: the first sample is 0 in
    // p0 and 0.13 in p1. Each fourth sample is an alpha and is raised by 0.5.
    for (std::size_t k = 0; k < pixels.size(); ++k) {
      pixels[k] =
          half(static_cast<float>((k * 7 + i * 13) % 101) / 100.f + (k % 4 == 3 ? 0.5f : 0));
    }
    Imf::FrameBuffer buffer;
    const char* channels[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
      // The pixels are interleaved, so channel c starts c halves in. The step is 4 halves or 8
      // bytes from pixel to pixel, and 8 * 40 = 320 bytes from row to row.
      buffer.insert(channels[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data() + c),
                                            sizeof(half) * 4, sizeof(half) * 4 * kWidth));
    }
    const int part = static_cast<int>(i);
    if (kinds[i] == 't') {
      Imf::TiledOutputPart out(file, part);
      out.setFrameBuffer(buffer);
      // Both ranges include their last tile, hence the - 1: columns 0 to 2 and rows 0 to 1 for 40
      // x 24 pixels.
      out.writeTiles(0, out.numXTiles(0) - 1, 0, out.numYTiles(0) - 1);
    } else {
      Imf::OutputPart out(file, part);
      out.setFrameBuffer(buffer);
      out.writePixels(kHeight);
    }
  }
}

// Every part of a multi-part file beside the rendered one is carried into an
// OpenEXR output with its pixels, tiled parts as well as scanline ones.
TEST_F(ImageFilesTest, TiledPartsAreCarriedWithTheirPixels) {
  // The kinds are mixed so that a tiled part is rendered beside a tiled or scanline one, and a
  // carried part comes both before and after the rendered one.
  for (const char* kinds : {"tt", "st", "ts"}) {
    for (const char* part : {"p0", "p1"}) {
      SCOPED_TRACE(std::string(kinds) + " rendering " + part);
      const fs::path in = Path("parts.exr");
      WriteParts(in, kinds);
      const Outcome run = Voxamere("render " + in.string() + " --part " + part + " -o " +
                                   Path("out.exr").string() + kIdentity);
      ASSERT_EQ(run.status, 0) << run.err;
      // With two parts, the carried one is the one not rendered.
      const int carried = std::string(part) == "p0" ? 1 : 0;
      auto source = OIIO::ImageInput::open(in.string());
      auto out = OIIO::ImageInput::open(Path("out.exr").string());
      ASSERT_TRUE(source && out);
      // Reading at the same index in both files also requires the output to keep the parts in
      // their order.
      ASSERT_TRUE(source->seek_subimage(carried, 0) && out->seek_subimage(carried, 0));
      EXPECT_EQ(out->spec().get_string_attribute("name"), "p" + std::to_string(carried));
      std::vector<float> expected(40 * 24 * 4);
      std::vector<float> got(expected.size());
      ASSERT_TRUE(source->read_image(carried, 0, 0, 4, TypeDesc::FLOAT, expected.data()));
      ASSERT_TRUE(out->read_image(carried, 0, 0, 4, TypeDesc::FLOAT, got.data()));
      // Exact equality is fair because a float holds each half without rounding.
      EXPECT_EQ(got, expected);
    }
  }
}

// A finished frame of a layer, its colour or its passes alone, is recognised
// as finished: it is not rendered again (a new render would be a new file).
TEST_F(ImageFilesTest, SkipExistingKnowsALayersFinishedFrame) {
  OIIO::ImageSpec image_spec(8, 6, 4, TypeDesc::HALF);
  image_spec.channelnames = {"A", "diffuse.R", "diffuse.G", "diffuse.B"};
  image_spec.alpha_channel = 0;
  Write(Path("in.0001.exr"), image_spec, Card(8, 6, 4));
  // The second round writes a pass and no colour, so its frame has other channels, and these too
  // must be recognised as a finished output.
  for (const std::string output : {"out", "passes"}) {
    SCOPED_TRACE(output);
    const std::string render = "render " + Path("in.####.exr").string() + " --layer diffuse -o " +
                               Path(output + ".####.exr").string() +
                               " --frames 1 --skip-existing --quiet" +
                               (output == "passes" ? " --pass height --pass-only" : "");
    const std::string frame = Path(output + ".0001.exr").string();
    ASSERT_EQ(Voxamere(render).status, 0);
    // The keyword struct is needed because the function stat has the same name as the type.
    struct stat first {};
    ASSERT_EQ(stat(frame.c_str(), &first), 0);
    ASSERT_EQ(Voxamere(render).status, 0);
    struct stat second {};
    ASSERT_EQ(stat(frame.c_str(), &second), 0);
    // The inode number identifies the file itself. It would change with a new file put in place of
    // the old one, even if the pixels came out the same.
    EXPECT_EQ(second.st_ino, first.st_ino);
  }
}

// A whole output counts as done in a format without layers too and after its
// input has gone; a foreign file under its name does not.
TEST_F(ImageFilesTest, SkipExistingKeepsWholeOutputsAndRendersForeignOnes) {
  OIIO::ImageSpec image_spec(8, 6, 4, TypeDesc::HALF);
  image_spec.channelnames = {"A", "diffuse.R", "diffuse.G", "diffuse.B"};
  image_spec.alpha_channel = 0;
  Write(Path("in.0001.exr"), image_spec, Card(8, 6, 4));
  Write(Path("in.0002.exr"), image_spec, Card(8, 6, 4));
  const std::string render = "render " + Path("in.####.exr").string() + " --layer diffuse -o " +
                             Path("out.####.png").string() +
                             " --frames 1-2 --skip-existing --quiet";
  ASSERT_EQ(Voxamere(render).status, 0);
  // Reads the identity of the file under a name, so that a file that was kept can be told from one
  // that was replaced.
  const auto inode = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(Path(name).c_str(), &info), 0);
    return info.st_ino;
  };
  const ino_t first = inode("out.0001.png");
  // A JPEG of the right size under the second frame's name.
  Write(Path("foreign.jpg"), OIIO::ImageSpec(8, 6, 3, TypeDesc::UINT8), Card(8, 6, 3));
  // OpenImageIO chooses the encoder by the file name's ending, so the JPEG is written as .jpg
  // first and then moved over the finished PNG.
  fs::rename(Path("foreign.jpg"), Path("out.0002.png"));
  // Taken after the move, so this is the identity of the foreign file and not of the first render.
  const ino_t foreign = inode("out.0002.png");
  // With its input gone, frame 1 cannot be rendered again: the run succeeds only if the finished
  // output is enough to skip it.
  fs::remove(Path("in.0001.exr"));
  const Outcome run = Voxamere(render);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(inode("out.0001.png"), first);
  EXPECT_NE(inode("out.0002.png"), foreign);
  // The foreign JPEG had 3 channels and a rendered PNG has 4, so the frame now holds a render.
  EXPECT_EQ(Read(Path("out.0002.png")).image_spec.nchannels, 4);
}

TEST_F(ImageFilesTest, FileWithoutPlainColourListsItsLayers) {
  OIIO::ImageSpec image_spec(8, 6, 6, TypeDesc::HALF);
  // All colour here sits in layers, so there are no plain channels to fall back on. The message
  // must list the layers and not pick one by itself.
  image_spec.channelnames = {"diffuse.R",  "diffuse.G",  "diffuse.B",
                             "specular.R", "specular.G", "specular.B"};
  Write(Path("layers.exr"), image_spec, Card(8, 6, 6));
  Outcome run =
      Voxamere("render " + Path("layers.exr").string() + " -o " + Path("out.exr").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "voxamere: cannot read " + Path("layers.exr").string() +
                ": it has no R, G, B or Y channels; its layers are diffuse, specular; pick "
                "one with --layer NAME\n");
  run = Voxamere("render " + Path("layers.exr").string() + " --layer diffuze -o " +
                 Path("out.exr").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("there is no layer 'diffuze'"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("out.exr")));

  // Layers without colour (motion vectors beside a picture layer) are not offered.
  OIIO::ImageSpec vectors_spec(8, 6, 5, TypeDesc::HALF);
  // forward holds no R, G, B or Y, so offering it would send the user to a layer that is refused
  // next; beauty alone is listed.
  vectors_spec.channelnames = {"forward.u", "forward.v", "beauty.R", "beauty.G", "beauty.B"};
  Write(Path("vectors.exr"), vectors_spec, Card(8, 6, 5));
  run = Voxamere("render " + Path("vectors.exr").string() + " -o " + Path("out.exr").string());
  EXPECT_EQ(run.err, "voxamere: cannot read " + Path("vectors.exr").string() +
                         ": it has no R, G, B or Y channels; its layers are beauty; pick one "
                         "with --layer NAME\n");
  vectors_spec = OIIO::ImageSpec(8, 6, 2, TypeDesc::HALF);
  // When no layer has colour either, --layer could not help, so the message lists the channels and
  // does not mention the option.
  vectors_spec.channelnames = {"forward.u", "forward.v"};
  Write(Path("vectors.exr"), vectors_spec, Card(8, 6, 2));
  run = Voxamere("render " + Path("vectors.exr").string() + " -o " + Path("out.exr").string());
  EXPECT_EQ(run.err, "voxamere: cannot read " + Path("vectors.exr").string() +
                         ": it has no R, G, B or Y channels; it has no layer with them either; "
                         "its channels are forward.u, forward.v\n");
}

// A layered drop file gives the layer --drop-layer names, of the --drop file
// or of the input's own file, exactly as that layer alone in a file would;
// without the option the refusal names it and the layers to pick from.
TEST_F(ImageFilesTest, DropLayerPicksALayerOfALayeredFile) {
  constexpr int kWidth = 6;
  constexpr int kHeight = 4;
  // Different seeds make the two cards differ, so a drop taken from the wrong layer changes the
  // render.
  const std::vector<float> beauty = Card(kWidth, kHeight, 3, 1);
  const std::vector<float> height = Card(kWidth, kHeight, 3, 2);
  const std::vector<float> flat(kWidth * kHeight * 3, 0.6f);
  std::vector<float> layered;
  // Puts the three layers side by side in each pixel, nine floats long: beauty at 0 to 2, height
  // at 3 to 5, flat at 6 to 8. The channel names below must stay in this order.
  for (int p = 0; p < kWidth * kHeight; ++p) {
    for (const std::vector<float>* layer : {&beauty, &height, &flat}) {
      layered.insert(layered.end(), layer->begin() + p * 3, layer->begin() + p * 3 + 3);
    }
  }
  OIIO::ImageSpec layered_spec(kWidth, kHeight, 9, TypeDesc::FLOAT);
  layered_spec.channelnames = {"beauty.R", "beauty.G", "beauty.B", "height.R", "height.G",
                               "height.B", "flat.R",   "flat.G",   "flat.B"};
  Write(Path("layered.exr"), layered_spec, layered);
  const OIIO::ImageSpec plain(kWidth, kHeight, 3, TypeDesc::FLOAT);
  Write(Path("beauty.exr"), plain, beauty);
  Write(Path("height.exr"), plain, height);
  Write(Path("flat.exr"), plain, flat);

  const auto rendered = [&](const std::string& args) {
    // A float TIFF: the picture alone, without the layers an OpenEXR output carries.
    const Outcome run = Voxamere("render " + args + " -o " + Path("out.tif").string() +
                                 " --set softness=1 --quiet");
    // Not fatal, as an ASSERT cannot be used in a lambda that returns a value; the caller still
    // gets whatever out.tif holds.
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    return Read(Path("out.tif")).values;
  };
  const std::string layered_file = Path("layered.exr").string();
  const std::string beauty_file = Path("beauty.exr").string();
  struct Choice {
    std::string layered_args;
    std::string plain_args;
  };
  // Each pair should render alike: the layer picked from the layered file against the same pixels
  // alone in a file. The third pair has no --drop, so --drop-layer applies to the input's own
  // file.
  const Choice choices[] = {
      {beauty_file + " --drop " + layered_file + " --drop-layer height",
       beauty_file + " --drop " + Path("height.exr").string()},
      {beauty_file + " --drop " + layered_file + " --drop-layer flat",
       beauty_file + " --drop " + Path("flat.exr").string()},
      {layered_file + " --layer beauty --drop-layer height",
       beauty_file + " --drop " + Path("height.exr").string()},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.layered_args);
    EXPECT_EQ(rendered(c.layered_args), rendered(c.plain_args));
  }
  // Shows that the drop has an effect on the picture; if it had none, the comparisons above would
  // hold whatever layer was read.
  EXPECT_NE(rendered(choices[0].plain_args), rendered(choices[1].plain_args));

  Outcome run = Voxamere("render " + beauty_file + " --drop " + layered_file + " -o " +
                         Path("refused.exr").string());
  EXPECT_EQ(run.status, 1);
  // The layers are listed as beauty, flat, height, which is alphabetical and not the order the
  // channels were given in above.
  EXPECT_EQ(run.err, "voxamere: cannot read " + layered_file +
                         ": it has no R, G, B or Y channels; its layers are beauty, flat, "
                         "height; pick one with --drop-layer NAME\n");
  run = Voxamere("render " + beauty_file + " --drop " + layered_file + " --drop-layer hieght -o " +
                 Path("refused.exr").string());
  EXPECT_EQ(run.status, 1);
  // A misspelt layer gets a message of its own that names it and does not suggest the option,
  // which was already used.
  EXPECT_EQ(run.err, "voxamere: cannot read " + layered_file +
                         ": there is no layer 'hieght' with R, G, B or Y channels; its layers "
                         "are beauty, flat, height\n");
  EXPECT_FALSE(fs::exists(Path("refused.exr")));
}

struct PartialColour {
  std::vector<std::string> channels;
  // The end of the message, from the colon after the file's path, newline included.
  const char* told;
};

// A file with some colour channels is told which it lacks, layer and all.
TEST_F(ImageFilesTest, FileMissingSomeColourIsToldWhich) {
  // Covers the singular "channel" and the plural "channels". In the last case the layer's alpha is
  // in the file but not in the message, because alpha does not count as colour.
  const PartialColour cases[] = {
      {{"R", "G"}, ": it has R, G but no B channel (nor Y for grey)\n"},
      {{"G"}, ": it has G but no R, B channels (nor Y for grey)\n"},
      {{"beauty.B", "beauty.A"},
       ": it has beauty.B but no beauty.R, beauty.G channels (nor beauty.Y for grey)\n"}};
  for (const PartialColour& c : cases) {
    SCOPED_TRACE(c.told);
    const int channels = static_cast<int>(c.channels.size());
    OIIO::ImageSpec image_spec(4, 3, channels, TypeDesc::HALF);
    image_spec.channelnames = c.channels;
    Write(Path("partial.exr"), image_spec, Card(4, 3, channels));
    // Asks for the layer only when the first channel name starts with "beauty."; the plain cases
    // must go without the option.
    const std::string layer = c.channels[0].rfind("beauty.", 0) == 0 ? " --layer beauty" : "";
    const Outcome run = Voxamere("render " + Path("partial.exr").string() + layer + " -o " +
                                 Path("out.exr").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "voxamere: cannot read " + Path("partial.exr").string() + c.told);
  }
}

// ------------------------------------------------------- odd drop values

// A drop layer's value no height holds reads as the value a compositor would
// put there: NaN as 0, before the cut-away is taken off (a black pixel, so no
// liquid), and magnitudes beyond the held range (infinities) as that range.
TEST_F(ImageFilesTest, OddDropValuesReadAsTheirNearestHeight) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // 2 to the power of 20, the largest magnitude held: 3e6 and infinity below lie beyond it.
  constexpr float kHeld = 1048576.f;
  const fs::path input = Path("in.exr");
  Write(input, OIIO::ImageSpec(4, 4, 3, TypeDesc::FLOAT), Card(4, 4, 3));
  // The output's alpha for a 4x4 drop of 0.5 with `odd` at (1, 1).
  const auto alpha_with = [&](float odd) {
    std::vector<float> drop(4 * 4 * 3, 0.5f);
    // Pixel (1, 1) of a 4-wide image is number 5, so its three channels are the floats 15 to 17.
    for (int c = 0; c < 3; ++c) drop[(1 * 4 + 1) * 3 + c] = odd;
    Write(Path("drop.exr"), OIIO::ImageSpec(4, 4, 3, TypeDesc::FLOAT), drop);
    const Outcome run = Voxamere("render " + input.string() + " --drop " +
                                 Path("drop.exr").string() + " -o " + Path("out.exr").string() +
                                 " --depth float --set property=1 --set cut_away=10" + kIdentity);
    EXPECT_EQ(run.status, 0) << run.err;
    const Picture out = Read(Path("out.exr"));
    std::vector<float> alpha;
    // Alpha is the fourth of four channels, so a fifth channel in the output would throw this
    // stride off. The size check below would notice, since it expects 16 values.
    for (std::size_t i = 3; i < out.values.size(); i += 4) alpha.push_back(out.values[i]);
    return alpha;
  };
  const std::vector<float> black = alpha_with(0.f);
  const std::vector<float> nan = alpha_with(kNan);
  EXPECT_EQ(nan, black);
  // Row 1 as a compositor sees it: the NaN pixel and its neighbour lose liquid.
  ASSERT_EQ(nan.size(), 16u);
  // Row 1 is the values 4 to 7 and the odd pixel is number 5. Pixels 5 and 6 change while 4 and 7
  // stay full, so the effect reaches the neighbour on the right but not the one on the left.
  EXPECT_EQ(nan[4], 1.f);
  EXPECT_NEAR(nan[5], 0.79978f, 1e-5f);
  EXPECT_NEAR(nan[6], 0.79978f, 1e-5f);
  EXPECT_EQ(nan[7], 1.f);
  const std::vector<float> high = alpha_with(kHeld);
  // Infinity and 3e6 must both give exactly what the limit itself gives, so values are clamped to
  // the range and not dropped as NaN is. The negative side is checked the same way below.
  EXPECT_EQ(alpha_with(kInf), high);
  EXPECT_EQ(alpha_with(3e6f), high);
  const std::vector<float> low = alpha_with(-kHeld);
  EXPECT_EQ(alpha_with(-kInf), low);
  EXPECT_EQ(alpha_with(-3e6f), low);
}

// ------------------------------------------------------- the frame as it was

struct HeaderCase {
  const char* name;
  const char* in;
  const char* out;
  TypeDesc type;
  const char* compression;
  bool windows;  // the format holds a data window apart from the display window
};
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class HeaderTest : public ImageFilesTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, WindowsAttributesTypeAndCompressionSurvive) {
  const HeaderCase& c = GetParam();
  OIIO::ImageSpec image_spec(10, 8, 4, c.type);
  image_spec.alpha_channel = 3;
  // A data window of 10 x 8 that starts at 5, -4 in a display window of 32 x 24. It begins above
  // the display window, so a negative origin has to survive too.
  if (c.windows) {
    image_spec.x = 5;
    image_spec.y = -4;
    image_spec.full_x = 0;
    image_spec.full_y = 0;
    image_spec.full_width = 32;
    image_spec.full_height = 24;
  }
  image_spec.attribute("compression", c.compression);
  image_spec.attribute("Orientation", 6);
  image_spec.attribute("ImageDescription", "a shot");
  image_spec.attribute("Artist", "someone");
  image_spec.attribute("PixelAspectRatio", 2.0f);
  const unsigned int timecode[2] = {0x01020304, 0};
  image_spec.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
  std::vector<float> values = Card(10, 8, 4);
  // With opaque alpha, straight and premultiplied values are the same, so the formats can be
  // compared with one formula.
  for (std::size_t p = 0; p < 80; ++p) values[p * 4 + 3] = 1.f;
  Write(Path(c.in), image_spec, values);

  const Outcome run = Voxamere("render " + Path(c.in).string() + " -o " + Path(c.out).string() +
                               WhiteDrop(10, 8) + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  // The output is compared with the input as read back and not with the spec above, because a
  // format may drop or change an attribute on writing; that is not the renderer's doing.
  const Picture source = Read(Path(c.in));
  const Picture out = Read(Path(c.out));
  EXPECT_EQ(out.image_spec.format, source.image_spec.format);
  EXPECT_EQ(out.image_spec.get_string_attribute("compression"),
            source.image_spec.get_string_attribute("compression"));
  EXPECT_EQ(out.image_spec.x, source.image_spec.x);
  EXPECT_EQ(out.image_spec.y, source.image_spec.y);
  EXPECT_EQ(out.image_spec.width, source.image_spec.width);
  EXPECT_EQ(out.image_spec.full_x, source.image_spec.full_x);
  EXPECT_EQ(out.image_spec.full_width, source.image_spec.full_width);
  EXPECT_EQ(out.image_spec.full_height, source.image_spec.full_height);
  // Compares as text, so an integer and a string attribute need no separate code. An attribute
  // missing from both files gives "(none)" twice and counts as equal.
  const auto text = [](const OIIO::ImageSpec& of, const char* name) {
    const OIIO::ParamValue* value = of.find_attribute(name);
    return value != nullptr ? of.metadata_val(*value) : std::string("(none)");
  };
  for (const char* name : {"Orientation", "ImageDescription", "Artist"}) {
    EXPECT_EQ(text(out.image_spec, name), text(source.image_spec, name)) << name;
  }
  EXPECT_EQ(out.image_spec.get_float_attribute("PixelAspectRatio"),
            source.image_spec.get_float_attribute("PixelAspectRatio"));
  const OIIO::ParamValue* kept = out.image_spec.find_attribute("smpte:TimeCode");
  const OIIO::ParamValue* given = source.image_spec.find_attribute("smpte:TimeCode");
  // Not all these formats store a time code. It must be in both files or in neither, and this has
  // to stop the test because the pointers are used right after.
  ASSERT_EQ(kept == nullptr, given == nullptr);
  if (kept != nullptr) {
    EXPECT_EQ(static_cast<const unsigned int*>(kept->data())[0],
              static_cast<const unsigned int*>(given->data())[0]);
  }
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    ASSERT_NEAR(out.values[i], source.values[i], 1.5 / 255) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HeaderTest,
    testing::Values(HeaderCase{"exr_half_piz", "in.exr", "out.exr", TypeDesc::HALF, "piz", true},
                    HeaderCase{"exr_float_zip", "in.exr", "out.exr", TypeDesc::FLOAT, "zip", true},
                    HeaderCase{"exr_half_rle", "in.exr", "out.exr", TypeDesc::HALF, "rle", false},
                    HeaderCase{"tif_16_lzw", "in.tif", "out.tif", TypeDesc::UINT16, "lzw", false},
                    HeaderCase{"tif_float", "in.tif", "out.tif", TypeDesc::FLOAT, "zip", false},
                    HeaderCase{"png_8", "in.png", "out.png", TypeDesc::UINT8, "zip", false}),
    [](const auto& test) { return std::string(test.param.name); });

// Tiled files, with partial tiles at the edges, read as their scanline twins,
// whole and reduced.
TEST_F(ImageFilesTest, TiledFilesReadAsScanlineFiles) {
  // With 16-pixel tiles, 40 x 28 gives three columns and two rows, whose last tiles hold 8 columns
  // and 12 rows of the image.
  for (const char* extension : {".exr", ".tif"}) {
    SCOPED_TRACE(extension);
    OIIO::ImageSpec image_spec(40, 28, 4, TypeDesc::UINT16);
    image_spec.alpha_channel = 3;
    const std::vector<float> values = Card(40, 28, 4);
    Write(Path(std::string("lines") + extension), image_spec, values);
    // The same spec and values as the scanline file, with the tile size as the one difference, so
    // a mismatch in the renders can come from reading tiles alone.
    image_spec.tile_width = image_spec.tile_height = 16;
    Write(Path(std::string("tiles") + extension), image_spec, values);
    // Three does not divide 16, so reduced pixels straddle a tile edge: the block of columns 15 to
    // 17 takes one column from the first tile and two from the second.
    for (const char* downsample : {"1", "3,2"}) {
      const std::string options = std::string(" --downsample ") + downsample + " --quiet";
      for (const char* name : {"lines", "tiles"}) {
        const Outcome run =
            Voxamere("render " + Path(name + std::string(extension)).string() + " -o " +
                     Path(name + std::string(".out.exr")).string() + options);
        ASSERT_EQ(run.status, 0) << run.err;
      }
      EXPECT_EQ(Read(Path("lines.out.exr")).values, Read(Path("tiles.out.exr")).values)
          << downsample;
    }
  }
}

// A file's pixel aspect is the render's unless --pixel-aspect says otherwise.
TEST_F(ImageFilesTest, PixelAspectDefaultsToTheInputs) {
  OIIO::ImageSpec image_spec(24, 16, 3, TypeDesc::HALF);
  const std::vector<float> values = Card(24, 16, 3);
  Write(Path("square.exr"), image_spec, values);
  image_spec.attribute("PixelAspectRatio", 2.0f);
  Write(Path("wide.exr"), image_spec, values);
  // A point light off centre makes the shading depend on distances across the picture, so the
  // pixel aspect has a visible effect.
  const std::string lit = " --set light_type=point --set light_position=4,3 --quiet";
  ASSERT_EQ(Voxamere("render " + Path("wide.exr").string() + " -o " + Path("a.exr").string() + lit)
                .status,
            0);
  ASSERT_EQ(Voxamere("render " + Path("square.exr").string() + " -o " + Path("b.exr").string() +
                     " --pixel-aspect 2" + lit)
                .status,
            0);
  ASSERT_EQ(
      Voxamere("render " + Path("square.exr").string() + " -o " + Path("c.exr").string() + lit)
          .status,
      0);
  // The aspect 2 from the header and the one from the option must give the same pixels. The check
  // after it shows that the aspect matters at all, since a render without it differs.
  EXPECT_EQ(Read(Path("a.exr")).values, Read(Path("b.exr")).values);
  EXPECT_NE(Read(Path("a.exr")).values, Read(Path("c.exr")).values);
}

// A preview keeps the windows in its own reduced pixels.
TEST_F(ImageFilesTest, DownsampledWindowsShrinkWithThePixels) {
  OIIO::ImageSpec image_spec(100, 80, 3, TypeDesc::HALF);
  image_spec.x = 50;
  image_spec.y = 40;
  image_spec.full_width = 320;
  image_spec.full_height = 240;
  Write(Path("crop.exr"), image_spec, Card(100, 80, 3));
  const Outcome run = Voxamere("render " + Path("crop.exr").string() + " -o " +
                               Path("out.exr").string() + " --downsample 4,2 --quiet");
  ASSERT_EQ(run.status, 0) << run.err;
  const OIIO::ImageSpec out = Read(Path("out.exr")).image_spec;
  // The factors are 4 across and 2 down. The origin 50 / 4 = 12.5 rounds down to 12 and 40 / 2 is
  // 20; the size is 100 / 4 = 25 by 80 / 2 = 40, and the display window 320 / 4 = 80 by 240 / 2 =
  // 120.
  EXPECT_EQ(out.x, 12);
  EXPECT_EQ(out.y, 20);
  EXPECT_EQ(out.width, 25);
  EXPECT_EQ(out.height, 40);
  EXPECT_EQ(out.full_width, 80);
  EXPECT_EQ(out.full_height, 120);
}

// ------------------------------------------------------- damage and sizes

TEST_F(ImageFilesTest, TruncatedJpegIsDamage) {
  WriteNoise(Path("whole.jpg"), 64, 48);
  const std::string whole = Slurp(Path("whole.jpg"));
  // The first half keeps the header, so the file opens and has a size, and the fault shows up in
  // the pixel data. A decoder that fills the rest with grey and merely warns must still lead to a
  // refusal.
  std::ofstream(Path("cut.jpg"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  const Outcome run = Voxamere("render " + Path("cut.jpg").string() + " -o " +
                               Path("out.png").string() + " --quiet");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + Path("cut.jpg").string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// PNG stores its numbers with the highest byte first, on any machine: 13 becomes the bytes 0, 0,
// 0, 13.
std::string BigEndian(std::uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
  return bytes;
}

// Takes the four-letter type and the data in one string, because the checksum covers both while
// the length counts the data alone: "IEND" by itself has length 0. A string shorter than four
// bytes would make the subtraction wrap round.
std::string PngChunk(const std::string& type_and_data) {
  std::uint32_t crc = 0xffffffffu;
  for (const char byte : type_and_data) {
    crc ^= static_cast<std::uint8_t>(byte);
    // 0 - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
    // applied just when a one is shifted out. This is the usual CRC-32, which starts from all ones
    // and is inverted at the end.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return BigEndian(static_cast<std::uint32_t>(type_and_data.size() - 4)) + type_and_data +
         BigEndian(crc ^ 0xffffffffu);
}

// A PNG whose header claims side x side pixels, with eight bytes of pixel
// data behind it: it opens, and its first strip is missing.
std::string PngBomb(std::uint32_t side, char bits) {
  // Thirteen bytes follow the type: two sides of four bytes, then the bit depth, colour type 2 for
  // RGB, and zeros for compression, filter and interlace. The checksum must be right or the
  // decoder would stop at the header and not reach the missing pixels.
  const std::string header =
      "IHDR" + BigEndian(side) + BigEndian(side) + std::string{bits, 2, 0, 0, 0};
  // A zlib stream of one stored block of eight zero bytes.
  const std::string data = std::string("IDAT\x78\x01\x01\x08\x00\xf7\xff", 11) +
                           std::string(8, '\0') + std::string("\x00\x08\x00\x01", 4);
  // The strings are built with explicit lengths, because a literal that holds zero bytes would
  // otherwise be cut at the first of them.
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk(header) + PngChunk(data) + PngChunk("IEND");
}

// 30000 x 30000 x 16 bits would take 21 GB as host images: refused by size
// or by its missing data, quickly either way; 12000 x 12000 fits and fails at
// its first missing strip, without taking the memory of the rest.
TEST_F(ImageFilesTest, HeaderBombFailsWithoutTakingItsMemory) {
  // The bit depth is a char because it goes into the header as one raw byte: 16 for the first case
  // and 8 for the second.
  for (const auto& [side, bits] : {std::pair{30000u, '\x10'}, std::pair{12000u, '\x08'}}) {
    SCOPED_TRACE(side);
    std::ofstream(Path("bomb.png"), std::ios::binary) << PngBomb(side, bits);
    const Outcome run = Voxamere("render " + Path("bomb.png").string() + " -o " +
                                 Path("out.png").string() + " --quiet");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(Path("bomb.png").string()), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The larger picture may be refused by its size before a strip is read, so the wording about
    // damage is required of the smaller one alone.
    if (side == 12000) {
      EXPECT_NE(run.err.find("the file may be damaged"), std::string::npos) << run.err;
    }
    if (!kSanitized) {
      // 400 MiB is less than the smaller picture would take whole: 12000 x 12000 pixels of 4 bytes
      // are 576 MB. Staying below it shows that memory was not taken for the full frame up front.
      EXPECT_LT(run.max_rss_kb, 400 * 1024);  // the libraries and a strip or two
    }
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

TEST_F(ImageFilesTest, FrameBeyondAvailableMemoryIsRefusedWithItsSize) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  std::ofstream(Path("big.png"), std::ios::binary) << PngBomb(20000, 8);
  // The limit counts in kilobytes, about 1.5 GB, and 20000 x 20000 pixels at 4 bytes are already
  // 1.6 GB. The refusal must come from the estimate and name the size, not from an allocation that
  // fails later.
  const Outcome run = Voxamere(
      "render " + Path("big.png").string() + " -o " + Path("out.png").string() + " --quiet",
      "ulimit -v 1500000;");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("rendering " + Path("big.png").string() + " needs 6.0 GB of memory"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// Under any address-space limit a frame converted into a working space, as
// its own drop layer, is refused before it renders or renders whole: what
// the conversion and the threads take is within what the check counts.
TEST_F(ImageFilesTest, WorkingSpaceUnderAnyMemoryLimitIsRefusedUpFrontOrRenders) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  WriteNoise(Path("in.png"), 3000, 2000);
  int refused = 0;
  int rendered = 0;
  // Raises the limit in steps of 20 MB until the first run that renders, so the limits just below
  // what the frame needs are tried too. There an estimate that is too low would let a render start
  // and then run out.
  for (int mb = 700; mb <= 2000 && rendered == 0; mb += 20) {
    SCOPED_TRACE(std::to_string(mb) + " MB");
    // ulimit -v takes kilobytes, hence mb * 1024.
    const Outcome run = Voxamere("render " + Path("in.png").string() + " -o " +
                                     Path("out.png").string() + " --working-space linear --quiet",
                                 "ulimit -v " + std::to_string(mb * 1024) + ";");
    if (run.status == 0) {
      ++rendered;
      EXPECT_EQ(run.err, "");
      continue;
    }
    // A run that was let through and then ran out of memory would fail here or at the message
    // below, since it would crash or report something other than the size needed.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("rendering " + Path("in.png").string() + " needs"), std::string::npos)
        << run.err;
    // Holds at each step because the loop ends with the first render: no earlier run can have left
    // an output.
    EXPECT_FALSE(fs::exists(Path("out.png")));
    ++refused;
  }
  // Both ends are checked, so a range of limits that no longer fits the frame fails the test and
  // does not pass without having tried the boundary.
  EXPECT_GT(refused, 0) << "the least limit tried is below what the frame needs";
  EXPECT_EQ(rendered, 1) << "the largest limit tried is enough";
}

}  // namespace
