// The preview's server on the loopback address: what it refuses, that its
// picture is the file its command line renders, that a newer render stops
// an older one, and that a save goes through the render's own write.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <OpenImageIO/imageio.h>

#include "cli/cli_options.h"
#include "cli/preview_request.h"
#include "cli/preview_server.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vox::testing::ScratchDir;
using vox::testing::Slurp;

// Tests run the program from a scratch directory and one changes its own, so these paths must not
// depend on the current directory.
const std::string kExamples = std::string(VOX_SOURCE_DIR) + "/examples/";

// Goes through CliOptions and ToPreviewRequest, so a test states its starting point in the terms
// of a command line. An empty `sets` or `frames` stands for an option that was not given.
vox::cli::PreviewRequest Request(std::vector<std::string> sets = {}, std::string frames = "",
                                 std::string input = kExamples + "input.png") {
  vox::cli::CliOptions options;
  options.input = std::move(input);
  options.drop = kExamples + "drop.png";
  options.sets = std::move(sets);
  options.frames = std::move(frames);
  return vox::cli::ToPreviewRequest(options);
}

// A server on a free port, answering from its own thread while the test lives.
class Served {
 public:
  // The order matters: Bind(0) lets the system pick a free port, which the client needs, and it is
  // done before the thread enters Serve. A connection made before the thread gets there finds the
  // port already bound.
  explicit Served(const vox::cli::PreviewRequest& request) : server_(request) {
    server_.Bind(0);
    thread_ = std::thread([this] { server_.Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
    // Renders are answered on the same connection, so a slow one must not look like a lost one.
    client_->set_read_timeout(std::chrono::seconds(60));
  }
  // Stop makes Serve return, and join waits for that. Without the join, destroying a running
  // std::thread would end the whole process, and the thread would still be using server_.
  ~Served() {
    server_.Stop();
    thread_.join();
  }
  // The serving thread holds `this`, so the object must stay where it was built.
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  int port() const { return server_.port(); }
  const std::string& token() const { return server_.token(); }
  httplib::Headers Own() const { return {{"X-Voxamere-Token", token()}}; }

  httplib::Result Post(const std::string& path, const std::string& body,
                       httplib::Headers headers = {}) {
    // No headers means the preview's own token, so Post cannot be used to leave the token out. Get
    // sends exactly what it is given, which is why the refusal cases go through it.
    if (headers.empty()) headers = Own();
    return client_->Post(path.c_str(), headers, body, "application/json");
  }
  httplib::Result Get(const std::string& path, const httplib::Headers& headers) {
    return client_->Get(path.c_str(), headers);
  }

 private:
  vox::cli::PreviewServer server_;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
};

// Undoes the percent-encoding of the header so that the line can be searched and run.
std::string CommandLineOf(const httplib::Result& result) {
  std::string encoded = result->get_header_value("X-Command-Line");
  std::string line;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      // For "%20" the digits "20" read as hexadecimal give 32, a space. The index then skips the
      // two digits and the loop steps past the percent sign. A percent sign without two characters
      // after it is kept as it is.
      line += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      line += encoded[i];
    }
  }
  return line;
}

// The shell runs the line with `voxamere` the built program, in `directory`.
int RunCommandLine(const std::string& line, const fs::path& directory) {
  const std::string program = "voxamere ";
  EXPECT_EQ(line.rfind(program, 0), 0u) << line;
  // Only the program's name is swapped for the built binary; the arguments reach the shell as the
  // server quoted them. The cd makes a relative output name such as preview.png land in
  // `directory`. Zero from std::system means that both the cd and the program succeeded.
  const std::string command = "cd '" + directory.string() + "' && '" VOXAMERE_BIN "' " +
                              line.substr(program.size()) + " -q";
  return std::system(command.c_str());
}

TEST(PreviewServer, RefusesWhatIsNotTheOwnPageAskingForItsOwnFiles) {
  Served served(Request());
  const std::string port = std::to_string(served.port());
  const std::string token = served.token();
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
    const char* message;
  };
  // The cases that carry the right token fail for another reason, so a refusal there is down to
  // the header or path under test. An empty message matches any body, which leaves the 404 cases
  // checked by status alone.
  const Case cases[] = {
      {"no token", "/", {}, 403, "give the token"},
      {"a wrong token", "/?token=0123", {}, 403, "not this preview's"},
      {"a token one letter off",
       "/?token=" + token.substr(0, 31) + "x",
       {},
       403,
       "not this preview's"},
      {"the token twice", "/?token=" + token, {{"X-Voxamere-Token", token}}, 403, "give the token"},
      {"a rebound name", "/?token=" + token, {{"Host", "attacker.example:" + port}}, 403, "Host"},
      {"another port", "/?token=" + token, {{"Host", "127.0.0.1:1"}}, 403, "Host"},
      {"a page elsewhere",
       "/?token=" + token,
       {{"Origin", "http://attacker.example"}},
       403,
       "Origin"},
      {"a sandboxed page", "/?token=" + token, {{"Origin", "null"}}, 403, "Origin"},
      {"a file by path", "/etc/passwd?token=" + token, {}, 404, ""},
      {"a path out of the page", "/../examples/input.png?token=" + token, {}, 404, ""},
      {"the input by name", "/input.png?token=" + token, {}, 404, ""},
  };
  for (const Case& c : cases) {
    const auto result = served.Get(c.path, c.headers);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what;
    EXPECT_NE(result->body.find(c.message), std::string::npos) << c.what << ": " << result->body;
  }
  // Both names of the loopback address count as the page's own origin, as long as the port is the
  // server's.
  for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    const auto own = served.Get("/?token=" + token, {{"Origin", origin}});
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200) << origin;
  }
  const auto page = served.Get("/?token=" + token, {});
  ASSERT_TRUE(page);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
  // Everything the page uses is in it: no address of anything elsewhere.
  EXPECT_EQ(page->body.find("http"), std::string::npos);
  EXPECT_EQ(page->body.find("//cdn"), std::string::npos);
}

TEST(PreviewServer, RefusesValuesAsTheCommandLineDoes) {
  Served served(Request({}, ""));
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* message;
  };
  // Each body is posted with the right token, so the status comes from the body alone. The message
  // is checked too, because nearly every case answers 400 and the status would not tell which rule
  // refused it.
  const Case cases[] = {
      {"no JSON", "softness=8", 400, "not JSON"},
      {"a list", "[1]", 400, "object"},
      {"an unknown key", R"({"values": {"softnes": "8"}})", 400, "softnes"},
      {"the drop layer", R"({"values": {"drop_layer": "x.png"}})", 400, "drop_layer"},
      {"past the valid range", R"({"values": {"softness": "501"}})", 400, "0 to 500"},
      {"not a number", R"({"values": {"softness": "soft"}})", 400, "not a number"},
      {"a number, not a text", R"({"values": {"softness": 8}})", 400, "short text"},
      {"keys over time", R"({"values": {"softness": "0@0,40@1"}})", 400, "single value"},
      {"an unknown choice", R"({"values": {"light_type": "spot"}})", 400, "distant"},
      {"a long text", R"({"values": {"softness": ")" + std::string(100, '1') + R"("}})", 400,
       "short text"},
      {"downsample 0", R"({"downsample": "0"})", 400, "1 to 64"},
      {"an unknown quality", R"({"quality": "best"})", 400, "normal or high"},
      {"a frame of no sequence", R"({"frame": 3})", 400, "frames the preview"},
      {"a time past the host's", R"({"time": "1e12"})", 400, "seconds from 0"},
      {"a negative time", R"({"time": "-1"})", 400, "seconds from 0"},
  };
  for (const Case& c : cases) {
    const auto result = served.Post("/render", c.body);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what;
    EXPECT_NE(result->body.find(c.message), std::string::npos) << c.what << ": " << result->body;
  }
  // One byte over the limit. The body is all spaces, so 413 instead of 400 shows that its size was
  // judged before its contents.
  const auto large = served.Post("/render", std::string(vox::cli::kLargestBody + 1, ' '));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  // Sent with the token, so a missing token cannot be what stops it: /render is not there for GET.
  const auto get = served.Get("/render", served.Own());
  ASSERT_TRUE(get);
  EXPECT_NE(get->status, 200);
}

// A small picture of `type` whose alpha runs from 0 to full across it, over
// colours that differ from pixel to pixel: a straight-alpha file's colours
// under partial alpha are what a careless conversion gets wrong.
std::string WriteFadingInput(const fs::path& directory, OIIO::TypeDesc type) {
  // The type's name is part of the file name, so the 8-bit and 16-bit pictures can lie side by
  // side in one directory.
  const std::string path = (directory / ("fading-" + std::string(type.c_str()) + ".png")).string();
  const int width = 64;
  const int height = 48;
  std::vector<float> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Alpha is x / 63: exactly 0 in the first column and 1 in the last. Red at x = 10, y = 5 is
      // (370 + 55) % 256 = 169, divided by 255. Colours are present even where alpha is 0.
      pixels.insert(pixels.end(), {static_cast<float>((x * 37 + y * 11) % 256) / 255.f,
                                   static_cast<float>(y) / (height - 1),
                                   static_cast<float>((x ^ y) % 256) / 255.f,
                                   static_cast<float>(x) / (width - 1)});
    }
  }
  auto out = OIIO::ImageOutput::create(path);
  OIIO::ImageSpec header(width, height, 4, type);
  // Declares the values as straight alpha. Without it OpenImageIO takes colours as already
  // multiplied by alpha and divides them on the way into a PNG.
  header.attribute("oiio:UnassociatedAlpha", 1);
  out->open(path, header);
  // The values are passed as floats and converted to the file's own type while writing.
  out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
  out->close();
  return path;
}

// The page's picture against the file its command line wrote: the RGBA
// values that file stores, at its own 8 or 16 bits a channel.
void ExpectTheFile(const httplib::Result& result, const fs::path& file, const std::string& what) {
  // Asks the reader for the stored colours; by default OpenImageIO multiplies them by alpha on
  // reading, and the bytes would no longer be the file's.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(file.string(), &config);
  ASSERT_TRUE(in) << what;
  const OIIO::ImageSpec& stored = in->spec();
  // The read below takes channels 0 to 3 into a buffer sized from the file, so the count has to be
  // 4 first.
  ASSERT_EQ(stored.nchannels, 4) << what;
  EXPECT_EQ(result->get_header_value("Content-Type"), stored.format == OIIO::TypeDesc::UINT8
                                                          ? vox::cli::kPixels8Type
                                                          : vox::cli::kPixels16Type)
      << what;
  EXPECT_EQ(result->get_header_value("X-Picture-Size"),
            std::to_string(stored.width) + "x" + std::to_string(stored.height))
      << what;
  // Sized in the file's own format: a 64 by 48 picture takes 12288 bytes at 8 bits a channel and
  // 24576 at 16. Reading in that same format avoids any conversion, so the comparison can be byte
  // for byte.
  std::string pixels(stored.image_bytes(), '\0');
  ASSERT_TRUE(in->read_image(0, 0, 0, 4, stored.format, pixels.data())) << what;
  in->close();
  // Equal sizes are required before the loop, which indexes both buffers with one counter.
  ASSERT_EQ(pixels.size(), result->body.size()) << what;
  std::size_t differ = 0;
  // Differences are counted and reported once; a check per byte could print thousands of lines for
  // one wrong picture.
  for (std::size_t i = 0; i < pixels.size(); ++i) differ += pixels[i] != result->body[i] ? 1 : 0;
  EXPECT_EQ(differ, 0u) << what << ": bytes that differ from the file's";
}

TEST(PreviewServer, ThePictureIsTheFileItsCommandLineRenders) {
  ScratchDir dir("vox-preview");
  struct Case {
    const char* what;
    std::vector<std::string> sets;
    std::string frames;
    std::string body;
    // Cases that stop before these two fields get the example input and an 8-bit file.
    std::string input = kExamples + "input.png";
    OIIO::TypeDesc stored = OIIO::TypeDesc::UINT8;  // the file's channels
  };
  // Two of the cases write their input into `dir` while this array is being built, so the
  // directory must exist before it.
  const Case cases[] = {
      {"the defaults", {}, "", "{}"},
      {"every kind of control",
       {},
       "",
       R"({"values": {"softness": "8.5", "property": "alpha", "light_type": "point",
           "light_position": "100.5,60", "light_color": "#ff8040", "light_direction": "30",
           "roughness": "0.1"}, "quality": "high", "downsample": "2,3"})"},
      {"keys at a time",
       {"softness=2@0,30@0.5", "diffuse=80"},
       "",
       R"({"values": {"ambient": "40"}, "time": "0.25"})"},
      {"a frame of a sequence",
       {"light_height=10@0f,90@10f"},
       "0-10",
       R"({"values": {"diffuse": "60"}, "frame": 7})"},
      {"partial alpha",
       {},
       "",
       R"({"values": {"light_type": "point"}})",
       WriteFadingInput(dir.path(), OIIO::TypeDesc::UINT8)},
      {"a 16-bit render",
       {},
       "",
       R"({"values": {"softness": "3"}, "downsample": "2"})",
       WriteFadingInput(dir.path(), OIIO::TypeDesc::UINT16),
       OIIO::TypeDesc::UINT16},
  };
  for (const Case& c : cases) {
    // The sets, frames and input are fixed when a server is made, so each case needs its own; only
    // the body varies per request.
    Served served(Request(c.sets, c.frames, c.input));
    const auto result = served.Post("/render", c.body);
    ASSERT_TRUE(result) << c.what;
    ASSERT_EQ(result->status, 200) << c.what << ": " << result->body;
    const std::string line = CommandLineOf(result);
    // Removes the previous case's picture. If the program wrote nothing, the old file could
    // otherwise be taken for the new one.
    fs::remove(dir.path() / "preview.png");
    ASSERT_EQ(RunCommandLine(line, dir.path()), 0) << line;
    {
      std::unique_ptr<OIIO::ImageInput> written =
          OIIO::ImageInput::open((dir.path() / "preview.png").string());
      ASSERT_TRUE(written) << c.what;
      // ExpectTheFile adapts to whatever depth it finds, so a 16-bit render that fell to 8 bits on
      // both sides would pass there. This check pins the depth.
      EXPECT_EQ(written->spec().format, c.stored) << c.what;
    }
    ExpectTheFile(result, dir.path() / "preview.png", c.what + (": " + line));
  }
}

// The layers read at each size are kept for switching back: each picture
// must still be the one its own size gives.
TEST(PreviewServer, SwitchingSizesBackAndForthKeepsEachPictureItsOwn) {
  ScratchDir dir("vox-preview");
  Served served(Request());
  // Size 1 is asked for again after 2 and after 3, and 2 again after 1. The last, "2,3", shares a
  // factor with 2 but is a size of its own. Softness stays the same, so a picture kept under the
  // wrong size is what would differ.
  for (const char* downsample : {"1", "2", "1", "2", "3", "1", "2,3"}) {
    const auto result = served.Post(
        "/render", json{{"downsample", downsample}, {"values", {{"softness", "6"}}}}.dump());
    ASSERT_TRUE(result) << downsample;
    ASSERT_EQ(result->status, 200) << downsample << ": " << result->body;
    const std::string line = CommandLineOf(result);
    fs::remove(dir.path() / "preview.png");
    ASSERT_EQ(RunCommandLine(line, dir.path()), 0) << line;
    ExpectTheFile(result, dir.path() / "preview.png", line);
  }
}

TEST(PreviewServer, TheCommandLineSetsWhatDiffersFromTheDefault) {
  Served served(Request({"softness=2@0,30@0.5", "diffuse=80"}));
  // Posts a body and returns the decoded command line; with no answer at all it returns an empty
  // string, which the checks can search without harm.
  const auto line = [&](const std::string& body) {
    const auto result = served.Post("/render", body);
    EXPECT_TRUE(result && result->status == 200);
    return result ? CommandLineOf(result) : std::string();
  };
  // An empty body changes nothing, so the keyed softness and the diffuse value come back as they
  // were given.
  const std::string start = line("{}");
  EXPECT_NE(start.find("--set softness=2@0,30@0.5 --set diffuse=80"), std::string::npos) << start;
  // A default value writes nothing, and replaces what the command line gave.
  const std::string defaults =
      line(R"({"values": {"diffuse": "25", "ambient": "75", "roughness": "0.025"}})");
  // The server was started with diffuse=80, so this shows the default of 25 taking its place and
  // then being left out.
  EXPECT_EQ(defaults.find("diffuse"), std::string::npos) << defaults;
  EXPECT_EQ(defaults.find("ambient"), std::string::npos) << defaults;
  EXPECT_EQ(defaults.find("roughness"), std::string::npos) << defaults;
  const std::string moved = line(R"({"values": {"softness": "12", "light_color": "#ff0000"}})");
  EXPECT_EQ(moved.find("@"), std::string::npos) << moved;
  EXPECT_NE(moved.find("--set softness=12"), std::string::npos) << moved;
  // The quotes belong to the line itself, which has to survive being handed to a shell.
  EXPECT_NE(moved.find("'light_color=#ff0000'"), std::string::npos) << moved;
}

TEST(PreviewServer, ShowsTheLayersAsTheEffectReceivesThem) {
  Served served(Request());
  std::vector<std::string> shown;
  for (const char* which : {"input", "drop"}) {
    const auto layer = served.Post("/layer", json{{"which", which}, {"downsample", "2"}}.dump());
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->status, 200) << which << ": " << layer->body;
    EXPECT_EQ(layer->get_header_value("Content-Type"), vox::cli::kPixels8Type) << which;
    // Half of the full picture each way; the save test finds its full width to be 320.
    EXPECT_EQ(layer->get_header_value("X-Picture-Size"), "160x120") << which;
    // Four bytes a pixel: 160 * 120 * 4 = 76800.
    EXPECT_EQ(layer->body.size(), 160u * 120 * 4) << which;
    shown.push_back(layer->body);
  }
  // Both layers have the same size and type here, so their bytes are what tells a mix-up.
  EXPECT_NE(shown.front(), shown.back()) << "the drop layer shows as the input";
  // `which` is one of a few fixed names, not a path to open.
  const auto elsewhere = served.Post("/layer", R"({"which": "/etc/passwd"})");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->status, 400);
}

// A picture big enough that its render is still running when the next
// request comes.
std::string WriteLargeInput(const fs::path& directory) {
  const std::string path = (directory / "large.png").string();
  const int width = 3000;
  const int height = 2000;
  // 18 million bytes. The width is cast first so that the product is worked out as std::size_t.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  // Neighbouring bytes differ by 7 modulo 251, so the picture has no flat areas; byte 40, for
  // example, is 280 % 251 = 29.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<unsigned char>(i * 7 % 251);
  auto out = OIIO::ImageOutput::create(path);
  out->open(path, OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8));
  out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
  out->close();
  return path;
}

TEST(PreviewServer, ANewerRenderStopsTheOneInProgress) {
  ScratchDir dir("vox-preview");
  vox::cli::CliOptions options;
  options.input = WriteLargeInput(dir.path());
  Served served(vox::cli::ToPreviewRequest(options));
  const std::string slow = R"({"values": {"softness": "200"}, "quality": "high"})";
  // Stays 0 if the older request gets no answer, which then fails the check for 409. The thread
  // writes both variables and the test reads them after join, so they need no lock.
  int first_status = 0;
  std::string first_body;
  std::thread older([&] {
    // A client of its own, because the test's thread uses the one in `served` at the same time.
    httplib::Client client("127.0.0.1", served.port());
    client.set_read_timeout(std::chrono::seconds(60));
    if (const auto first = client.Post("/render", served.Own(), slow, "application/json")) {
      first_status = first->status;
      first_body = first->body;
    }
  });
  // Gives the older request time to arrive and start rendering; were it to arrive second, it would
  // be the newer one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto second = served.Post("/render", R"({"values": {"softness": "1"}, "downsample": "8"})");
  // Joined before the next ASSERT: returning from the test with the thread still joinable would
  // end the process.
  older.join();
  ASSERT_TRUE(second);
  EXPECT_EQ(first_status, 409) << first_body;
  EXPECT_EQ(second->status, 200) << second->body;
  // The page's own count decides, whatever order its connections deliver in.
  const std::pair<const char*, int> numbered[] = {{R"({"request": 10, "downsample": "8"})", 200},
                                                  {R"({"request": 9, "downsample": "8"})", 409},
                                                  {R"({"request": 11, "downsample": "8"})", 200}};
  // Each post is finished before the next starts, so 9 is refused purely because 10 has been seen,
  // not because a render is in progress. 11 then shows that the refusal does not stick.
  for (const auto& [body, status] : numbered) {
    const auto result = served.Post("/render", body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, status) << body;
  }
}

TEST(PreviewServer, SavesTheFullFrameInItsDirectoryAndKeepsExistingFiles) {
  ScratchDir dir("vox-preview");
  const fs::path before = fs::current_path();
  // Saved files go to the current directory, so it is moved to the scratch one before the server
  // starts. The inner block ends the server before the directory is moved back, and that happens
  // before `dir` goes away.
  fs::current_path(dir.path());
  {
    Served served(Request());
    // The downsample of 4 has to be ignored: the saved picture is 320 wide, not 80, and the
    // command in the answer does not mention it.
    const auto saved = served.Post("/save", R"({"name": "frame.png", "downsample": "4",
                                               "values": {"softness": "8"}})");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    const json answer = json::parse(saved->body);
    EXPECT_EQ(answer["command"].get<std::string>().find("--downsample"), std::string::npos);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open("frame.png");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().width, 320);
    in->close();

    // The same name a second time must be refused with a reason, not written over.
    const auto again = served.Post("/save", R"({"name": "frame.png"})");
    ASSERT_TRUE(again);
    EXPECT_NE(again->status, 200);
    EXPECT_NE(again->body.find("exists"), std::string::npos) << again->body;
    // A parent directory, an absolute path, a hidden file and an empty name: a save takes a plain
    // file name.
    for (const char* name : {"../frame.png", "/tmp/frame.png", ".hidden.png", ""}) {
      const auto refused = served.Post("/save", json{{"name", name}}.dump());
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 400) << name;
    }
  }
  fs::current_path(before);
}

TEST(PreviewServer, CtrlCStopsTheProgramCleanly) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and it closes the read end, which
  // belongs to the test.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string input = kExamples + "input.png";
  // posix_spawn wants writable pointers ending in a null, hence the casts. `input` must outlive
  // the call, as the array points into it.
  std::vector<char*> argv{const_cast<char*>(VOXAMERE_BIN), const_cast<char*>("preview"),
                          const_cast<char*>(input.c_str()), nullptr};
  pid_t pid = 0;
  // Returns an error number directly instead of setting errno, so 0 is success.
  ASSERT_EQ(posix_spawn(&pid, VOXAMERE_BIN, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The test has closed its copy of the write end, so a program that exits without printing a line
  // ends the loop at end of file instead of blocking it. Reading byte by byte stops right after
  // the first newline, and the signal is not sent until the program has announced its address.
  std::string printed;
  char c = 0;
  while (printed.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) printed += c;
  ::close(out[0]);
  EXPECT_NE(printed.find("http://127.0.0.1:"), std::string::npos) << printed;
  EXPECT_NE(printed.find("/?token="), std::string::npos) << printed;
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // False for a process killed by the signal itself, so the program has to catch SIGINT and return
  // on its own, with status 0.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
