// The OpenFX bundle through our own OpenFX host: what it describes, that tiles
// equal the whole frame bit for bit, that the whole frame equals our software
// host's render of the same parameters, and that every failure gives back
// every image and allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "effect/param_index.h"
#include "effect/param_table.h"
#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "ofx/surface_cache.h"
#include "ofx_test_host.h"
#include "shell/main_entry.h"

#if defined(VOXAMERE_BIN)
#include <unistd.h>

#include "io/image_reader.h"
#include "io/image_writer.h"
#endif

namespace vox::ofxtest {
namespace {

using image::HostImage;

constexpr std::byte kSentinel{0x5B};

// Bottom-left corner of the pictures in the host's pixels: not the origin, so
// that every mix-up of bounds and buffer coordinates shows.
constexpr int kX1 = 7;
constexpr int kY1 = -3;

std::uint16_t Widen(A_u_short v) {
  return static_cast<std::uint16_t>(std::lround(v * 65535.0 / 32768.0));
}

// Colour bands with a bright bump, integer arithmetic only.
HostImage Picture(A_long w, A_long h, image::Depth depth, int seed) {
  HostImage image(w, h, depth);
  const auto value = [=](A_long x, A_long y) {
    const int dx = static_cast<int>(x) - w / 2, dy = static_cast<int>(y) - h / 3;
    const int bump = std::max(0, 255 - (dx * dx + dy * dy) * 8 / (w + 1));
    return PF_Pixel{static_cast<A_u_char>(200 + (x * 7 + seed) % 56),
                    static_cast<A_u_char>((x * 255 / w + bump) / 2),
                    static_cast<A_u_char>((y * 255 / h + seed * 31) % 256),
                    static_cast<A_u_char>(bump)};
  };
  const auto channel16 = [](A_u_char v, A_long x) {
    return static_cast<A_u_short>((v * 32768 + 127) / 255 - (x % 3));
  };
  switch (depth) {
    case image::Depth::k8:
      image.Fill(value);
      break;
    case image::Depth::k16:
      image.Fill16([&](A_long x, A_long y) {
        const PF_Pixel p = value(x, y);
        return PF_Pixel16{channel16(p.alpha, x), channel16(p.red, x), channel16(p.green, x),
                          channel16(p.blue, x)};
      });
      break;
    case image::Depth::kFloat:
      // Beyond 1 and below 0 as well: float frames keep them.
      image.FillFloat([&](A_long x, A_long y) {
        const PF_Pixel p = value(x, y);
        const auto c = [&](A_u_char v) { return static_cast<float>(v) / 200.0f - 0.1f; };
        return PF_PixelFloat{static_cast<float>(p.alpha) / 255.0f, c(p.red), c(p.green), c(p.blue)};
      });
      break;
  }
  return image;
}

Depth OfxDepth(image::Depth depth) {
  switch (depth) {
    case image::Depth::k8:
      return Depth::kByte;
    case image::Depth::k16:
      return Depth::kShort;
    default:
      return Depth::kFloat;
  }
}

// The same pixels as an OpenFX image: RGBA, bottom-up, 16 bits to 65535.
Image ToOfx(const HostImage& from) {
  Image image({kX1, kY1, kX1 + from.width(), kY1 + from.height()}, OfxDepth(from.depth()));
  for (A_long y = 0; y < from.height(); ++y) {
    for (A_long x = 0; x < from.width(); ++x) {
      std::byte* at = image.At(kX1 + x, kY1 + from.height() - 1 - y);
      switch (from.depth()) {
        case image::Depth::k8: {
          const PF_Pixel& p = from.At8(x, y);
          const std::uint8_t rgba[4] = {p.red, p.green, p.blue, p.alpha};
          std::memcpy(at, rgba, sizeof rgba);
          break;
        }
        case image::Depth::k16: {
          const PF_Pixel16& p = from.At16(x, y);
          const std::uint16_t rgba[4] = {Widen(p.red), Widen(p.green), Widen(p.blue),
                                         Widen(p.alpha)};
          std::memcpy(at, rgba, sizeof rgba);
          break;
        }
        case image::Depth::kFloat: {
          const PF_PixelFloat& p = from.AtFloat(x, y);
          const float rgba[4] = {p.red, p.green, p.blue, p.alpha};
          std::memcpy(at, rgba, sizeof rgba);
          break;
        }
      }
    }
  }
  return image;
}

// One parameter in the units the effect shows: slider and angle values,
// popup choices from 1, colours 0..255, points in pixels from the top left.
struct Setting {
  ParamIndex index;
  std::vector<double> value;
};

const ParamSpec& Entry(ParamIndex index) {
  for (const ParamSpec& e : kParamTable) {
    if (e.index == index) return e;
  }
  throw std::logic_error("no such parameter");
}

PF_Fixed ToFixed(double v) {
  return static_cast<PF_Fixed>(std::floor(v * 65536.0 + 0.5));
}

void Apply(TestHost& ofx, const Setting& s, int height) {
  const ParamSpec& e = Entry(s.index);
  const std::string name = e.key;
  switch (e.type) {
    case PF_Param_POPUP:
      ofx.SetDouble(name, {s.value[0] - 1});
      break;
    case PF_Param_COLOR:
      ofx.SetDouble(name, {s.value[0] / 255, s.value[1] / 255, s.value[2] / 255});
      break;
    case PF_Param_POINT:
      ofx.SetDouble(name, {kX1 + s.value[0], kY1 + height - s.value[1]});
      break;
    default:
      ofx.SetDouble(name, {s.value[0]});
  }
}

void Apply(host::SoftwareHost& sw, const Setting& s) {
  switch (Entry(s.index).type) {
    case PF_Param_POPUP:
      sw.SetPopup(s.index, static_cast<A_long>(s.value[0]));
      break;
    case PF_Param_COLOR:
      sw.SetColor(s.index, {255, static_cast<A_u_char>(s.value[0]),
                            static_cast<A_u_char>(s.value[1]), static_cast<A_u_char>(s.value[2])});
      break;
    case PF_Param_POINT:
      sw.SetPoint(s.index, ToFixed(s.value[0]), ToFixed(s.value[1]));
      break;
    case PF_Param_ANGLE:
      sw.SetAngle(s.index, ToFixed(s.value[0]));
      break;
    default:
      sw.SetFixed(s.index, ToFixed(s.value[0]));
  }
}

struct Scene {
  const char* name;
  image::Depth depth;
  bool own_drop;  // a drop layer of its own, else the source is its own
  std::vector<Setting> settings;
};

void PrintTo(const Scene& scene, std::ostream* os) {
  *os << scene.name;
}

std::string SceneName(const testing::TestParamInfo<Scene>& info) {
  return info.param.name;
}

// One case per line reads as the table it is.
// clang-format off
const std::vector<Setting> kPointLight{
    {kLightType, {2}}, {kLightPosition, {30, 12}}, {kSoftness, {6}}, {kProperty, {5}},
    {kLightColor, {255, 180, 90}}, {kRoughness, {0.1}}};
const std::vector<Setting> kSharpDistant{
    {kSoftness, {0}}, {kCutAway, {60}}, {kLightDirection, {120}}, {kMetal, {20}}};
const Scene kScenes[] = {
    {"defaults_8",             image::Depth::k8,     false, {}},
    {"defaults_16",            image::Depth::k16,    false, {}},
    {"defaults_float",         image::Depth::kFloat, false, {}},
    {"point_light_drop_8",     image::Depth::k8,     true,  kPointLight},
    {"point_light_drop_16",    image::Depth::k16,    true,  kPointLight},
    {"point_light_drop_float", image::Depth::kFloat, true,  kPointLight},
    {"sharp_distant_16",       image::Depth::k16,    false, kSharpDistant},
    {"sharp_distant_float",    image::Depth::kFloat, false, kSharpDistant},
};
// clang-format on

constexpr A_long kWidth = 53;
constexpr A_long kHeight = 37;

#if defined(VOXAMERE_BIN)
// A setting as the command line takes it.
std::string CliValue(const Setting& s) {
  std::ostringstream text;
  switch (Entry(s.index).type) {
    case PF_Param_COLOR: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(s.value[0]),
                    static_cast<int>(s.value[1]), static_cast<int>(s.value[2]));
      text << hex;
      break;
    }
    case PF_Param_POINT:
      text << s.value[0] << ',' << s.value[1];
      break;
    default:
      text << s.value[0];
  }
  return text.str();
}

// `voxamere render --depth float` of the scene from OpenEXR files in dir, with
// `extra` options; the output's path.
std::string RunCli(const Scene& scene, const HostImage& input, const HostImage& drop,
                   const std::string& dir, const std::string& extra) {
  std::filesystem::create_directories(dir);
  // 32-bit floats, as OpenEXR files are half unless asked otherwise.
  const io::OutputColour floats{"", false};
  io::WriteImage(input, dir + "in.exr", nullptr, floats);
  std::string command = std::string("'") + VOXAMERE_BIN + "' render '" + dir + "in.exr' -o '" +
                        dir + "out.exr' --depth float --quality high -q" + extra;
  if (scene.own_drop) {
    io::WriteImage(drop, dir + "drop.exr", nullptr, floats);
    command += " --drop '" + dir + "drop.exr'";
  }
  for (const Setting& s : scene.settings) {
    command += std::string(" --set ") + Entry(s.index).key + "=" + CliValue(s);
  }
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dir + "out.exr";
}

// A folder of this process's own for a scene's files: runs of the suite side
// by side (another build's, say) must not remove each other's.
std::string SceneDir(const char* what, const Scene& scene) {
  return testing::TempDir() + what + scene.name + "_" + std::to_string(::getpid()) + "/";
}

// The scene as `voxamere render --depth float` renders it from OpenEXR files.
HostImage CliRender(const Scene& scene, const HostImage& input, const HostImage& drop) {
  const std::string dir = SceneDir("vox_ofx_cli_", scene);
  HostImage rendered = io::ReadImage(RunCli(scene, input, drop, dir, "")).pixels;
  std::filesystem::remove_all(dir);
  return rendered;
}

// The command line's --pass layers of the scene, each as the plug-in hands the
// pass out: its channels in red, green and blue (blue 0 for the ST map's two),
// alpha 1. In the order of the Output choice from 1.
std::vector<HostImage> CliPasses(const Scene& scene, const HostImage& input,
                                 const HostImage& drop) {
  const std::string dir = SceneDir("vox_ofx_passes_", scene);
  const std::string path = RunCli(scene, input, drop, dir, " --pass normals,st,height --pass-only");
  auto in = OIIO::ImageInput::open(path);
  std::vector<HostImage> passes;
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return passes;
  }
  const OIIO::ImageSpec& image_spec = in->spec();
  std::vector<float> values(static_cast<std::size_t>(image_spec.width) * image_spec.height *
                            image_spec.nchannels);
  EXPECT_TRUE(in->read_image(0, 0, 0, image_spec.nchannels, OIIO::TypeDesc::FLOAT, values.data()));
  const auto channel = [&](const char* name) { return image_spec.channelindex(name); };
  const std::vector<std::vector<int>> layers = {
      {channel("N.X"), channel("N.Y"), channel("N.Z")},
      {channel("ST.X"), channel("ST.Y"), -1},
      {channel("height.H"), channel("height.H"), channel("height.H")}};
  for (const std::vector<int>& layer : layers) {
    HostImage pass(image_spec.width, image_spec.height, image::Depth::kFloat);
    pass.FillFloat([&](A_long x, A_long y) {
      const float* p = values.data() +
                       (static_cast<std::size_t>(y) * image_spec.width + x) * image_spec.nchannels;
      const auto at = [&](int c) { return c < 0 ? 0.0f : p[c]; };
      return PF_PixelFloat{1.0f, at(layer[0]), at(layer[1]), at(layer[2])};
    });
    passes.push_back(std::move(pass));
  }
  std::filesystem::remove_all(dir);
  return passes;
}
#endif

std::string BinaryPath() {
  return VOX_OFX_BINARY;
}

// A loaded plug-in, described in the filter context and instantiated over a source.
class OfxBundle : public testing::Test {
 protected:
  void Open(Image& source, Image* drop = nullptr, double pixel_aspect = 1.0,
            const char* context = kOfxImageEffectContextFilter) {
    host_ = std::make_unique<TestHost>(BinaryPath());
    host_->SetPixelAspect(pixel_aspect);
    ASSERT_EQ(host_->Load(), kOfxStatOK);
    ASSERT_EQ(host_->Describe(), kOfxStatOK);
    ASSERT_EQ(host_->DescribeInContext(context), kOfxStatOK);
    host_->SetSource(&source);
    host_->SetDrop(drop);
    ASSERT_EQ(host_->CreateInstance(), kOfxStatOK);
  }

  // A 16-bit source with a drop layer of its own, smoothed.
  void OpenWithDrop(double softness) {
    source_.emplace(ToOfx(Picture(kWidth, kHeight, image::Depth::k16, 1)));
    drop_.emplace(ToOfx(Picture(kWidth, kHeight, image::Depth::k16, 2)));
    ASSERT_NO_FATAL_FAILURE(Open(*source_, &*drop_));
    host_->SetDouble("softness", {softness});
  }

  std::vector<std::byte> RenderWhole(Image& source) {
    host_->MakeOutput(kSentinel);
    EXPECT_EQ(host_->Render(source.bounds), kOfxStatOK);
    return host_->output()->pixels;
  }

  // Between renders only the frames' shared surfaces are held, and a purge
  // gives those back.
  void ExpectNothingHeld() {
    EXPECT_EQ(host_->images_held(), 0);
    EXPECT_EQ(host_->Call(kOfxActionPurgeCaches), kOfxStatOK);
    EXPECT_EQ(host_->memory_held(), 0);
  }

  // The next render makes everything anew, its checks and allocations
  // counted from zero.
  void StartAfresh() {
    ASSERT_EQ(host_->Call(kOfxActionPurgeCaches), kOfxStatOK);
    host_->ResetCounts();
  }

  // Whatever a test renders, the plug-in keeps to the standard.
  void TearDown() override {
    if (host_ == nullptr) return;
    for (const std::string& violation : host_->violations()) ADD_FAILURE() << violation;
  }

  std::unique_ptr<TestHost> host_;
  std::optional<Image> source_;
  std::optional<Image> drop_;
};

// The scene's pictures in both hosts' forms.
struct ScenePictures {
  explicit ScenePictures(const Scene& scene)
      : input(Picture(kWidth, kHeight, scene.depth, 1)),
        drop(Picture(kWidth, kHeight, scene.depth, 2)),
        source(ToOfx(input)),
        ofx_drop(ToOfx(drop)) {}
  HostImage input;
  HostImage drop;
  Image source;
  Image ofx_drop;
};

class OfxScene : public OfxBundle, public testing::WithParamInterface<Scene> {
 protected:
  // The plug-in over the scene's pictures, with its settings.
  void OpenScene(const Scene& scene, ScenePictures& pictures) {
    ASSERT_NO_FATAL_FAILURE(Open(pictures.source, scene.own_drop ? &pictures.ofx_drop : nullptr));
    for (const Setting& s : scene.settings) Apply(*host_, s, kHeight);
  }
};

TEST_P(OfxScene, TilesEqualTheWholeFrameAndTheSoftwareHostsRender) {
  const Scene& scene = GetParam();
  ScenePictures pictures(scene);
  HostImage& input = pictures.input;
  HostImage& drop = pictures.drop;
  Image& source = pictures.source;
  ASSERT_NO_FATAL_FAILURE(OpenScene(scene, pictures));

  const std::vector<std::byte> whole = RenderWhole(source);
  ExpectNothingHeld();
  // Not one flat colour, which two broken renders could agree on.
  EXPECT_NE(std::count(whole.begin(), whole.end(), whole[0]),
            static_cast<std::ptrdiff_t>(whole.size()));

  // Four uneven tiles into a fresh output.
  host_->MakeOutput(kSentinel);
  const int mx = kX1 + 20, my = kY1 + 15;
  const OfxRectI& b = source.bounds;
  const OfxRectI tiles[] = {
      {b.x1, b.y1, mx, my}, {mx, b.y1, b.x2, my}, {b.x1, my, mx, b.y2}, {mx, my, b.x2, b.y2}};
  for (const OfxRectI& tile : tiles) {
    ASSERT_EQ(host_->Render(tile), kOfxStatOK);
  }
  EXPECT_TRUE(host_->output()->pixels == whole) << "tiles differ from the whole frame";
  ExpectNothingHeld();

  // The same tiles side by side, as a host may render them: the plug-in is
  // declared fully safe.
  host_->MakeOutput(kSentinel);
  {
    std::vector<std::thread> renders;
    std::atomic<int> failed{0};
    for (const OfxRectI& tile : tiles) {
      renders.emplace_back([&, tile] { failed += host_->Render(tile) != kOfxStatOK; });
    }
    for (std::thread& t : renders) t.join();
    EXPECT_EQ(failed, 0);
  }
  EXPECT_TRUE(host_->output()->pixels == whole) << "concurrent tiles differ from the whole frame";
  ExpectNothingHeld();

  // The software host with the effect's entry point, same pixels and values.
  host::SoftwareHost sw(&MainEntry);
  ASSERT_EQ(sw.GlobalSetup(), PF_Err_NONE);
  ASSERT_EQ(sw.ParamsSetup(), PF_Err_NONE);
  sw.SetQuality(PF_Quality_HI);
  sw.SetPoint(kLightPosition, ToFixed(0.25 * kWidth), ToFixed(0.25 * kHeight));
  for (const Setting& s : scene.settings) Apply(sw, s);
  sw.SetInputLayer(input);
  if (scene.own_drop) {
    sw.SetDropLayer(drop);
  } else {
    sw.SetDropLayerMyself();
  }
  HostImage expected(kWidth, kHeight, scene.depth);
  ASSERT_EQ(sw.Render(input, expected), PF_Err_NONE);
  const Image expected_ofx = ToOfx(expected);
  int differing = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != expected_ofx.pixels[i];
  EXPECT_EQ(differing, 0) << "bytes differing from the software host's render";

#if defined(VOXAMERE_BIN)
  // Float frames as users render them on the command line, bit for bit.
  if (scene.depth == image::Depth::kFloat) {
    const HostImage cli = CliRender(scene, input, drop);
    ASSERT_EQ(cli.depth(), image::Depth::kFloat);
    EXPECT_TRUE(ToOfx(cli).pixels == whole) << "differs from voxamere render --depth float";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Scenes, OfxScene, testing::ValuesIn(kScenes), SceneName);

// Each pass of the Output choice: tiles equal the whole frame, and on float
// frames the whole frame equals the command line's --pass layers bit for bit.
TEST_P(OfxScene, PassesOverTilesEqualTheWholeFrameAndTheCommandLinesLayers) {
  const Scene& scene = GetParam();
  ScenePictures pictures(scene);
  Image& source = pictures.source;
  ASSERT_NO_FATAL_FAILURE(OpenScene(scene, pictures));
  const std::vector<std::byte> result = RenderWhole(source);
#if defined(VOXAMERE_BIN)
  const std::vector<HostImage> cli = scene.depth == image::Depth::kFloat
                                         ? CliPasses(scene, pictures.input, pictures.drop)
                                         : std::vector<HostImage>{};
#endif
  for (const int output : {1, 2, 3}) {
    SCOPED_TRACE(output);
    host_->SetDouble("output", {static_cast<double>(output)});
    const std::vector<std::byte> whole = RenderWhole(source);
    EXPECT_NE(whole, result);
    host_->MakeOutput(kSentinel);
    const int mx = kX1 + 19, my = kY1 + 16;
    const OfxRectI& b = source.bounds;
    for (const OfxRectI& tile : {OfxRectI{b.x1, b.y1, mx, my}, OfxRectI{mx, b.y1, b.x2, my},
                                 OfxRectI{b.x1, my, b.x2, b.y2}}) {
      ASSERT_EQ(host_->Render(tile), kOfxStatOK);
    }
    EXPECT_TRUE(host_->output()->pixels == whole) << "tiles differ from the whole frame";
#if defined(VOXAMERE_BIN)
    if (!cli.empty()) {
      EXPECT_TRUE(ToOfx(cli[static_cast<std::size_t>(output - 1)]).pixels == whole)
          << "differs from voxamere render --pass";
    }
#endif
    ExpectNothingHeld();
  }
}

// The software host's render of a picture with the point light at buffer
// pixel (30, 12), smoothed: what the plug-in must give at the same scale,
// aspect and quality.
HostImage SoftwareRender(HostImage& input, PF_Quality quality, PF_RationalScale downsample_x,
                         PF_RationalScale downsample_y, PF_RationalScale aspect) {
  host::SoftwareHost sw(&MainEntry);
  EXPECT_EQ(sw.GlobalSetup(), PF_Err_NONE);
  EXPECT_EQ(sw.ParamsSetup(), PF_Err_NONE);
  sw.SetQuality(quality);
  sw.SetDownsample(downsample_x, downsample_y);
  sw.SetPixelAspectRatio(aspect);
  sw.SetPopup(kLightType, kLightPoint);
  sw.SetPoint(kLightPosition, ToFixed(30), ToFixed(12));
  sw.SetFixed(kSoftness, ToFixed(9));
  sw.SetInputLayer(input);
  sw.SetDropLayerMyself();
  HostImage expected(input.width(), input.height(), input.depth());
  EXPECT_EQ(sw.Render(input, expected), PF_Err_NONE);
  return expected;
}

// The same point light and softness set through the OpenFX host, the light's
// position in canonical coordinates.
void SetPointLightScene(TestHost& host, RenderScale scale, double aspect) {
  const double x1 = kX1 / scale.x * aspect, y2 = (kY1 + kHeight) / scale.y;
  host.SetDouble("light_type", {1});
  host.SetDouble("light_position", {x1 + 30 / scale.x * aspect, y2 - 12 / scale.y});
  host.SetDouble("softness", {9});
}

// A render scale and non-square pixels reach the effect as the software host's
// downsampling and pixel aspect ratio, each axis its own; the point comes from
// canonical coordinates into buffer pixels.
struct Geometry {
  const char* name;
  RenderScale scale;
  double aspect;
  PF_RationalScale downsample_x, downsample_y;
  PF_RationalScale aspect_ratio;
};

class OfxGeometry : public OfxBundle, public testing::WithParamInterface<Geometry> {};

void PrintTo(const Geometry& g, std::ostream* os) {
  *os << g.name;
}

std::string GeometryName(const testing::TestParamInfo<Geometry>& param_info) {
  return param_info.param.name;
}

TEST_P(OfxGeometry, RendersAsTheSoftwareHostWithTheSameScaleAndAspect) {
  const Geometry& g = GetParam();
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 3);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source, nullptr, g.aspect, kOfxImageEffectContextGeneral));
  SetPointLightScene(*host_, g.scale, g.aspect);
  host_->MakeOutput(kSentinel);
  ASSERT_EQ(host_->Render(source.bounds, g.scale), kOfxStatOK);
  const HostImage expected =
      SoftwareRender(input, PF_Quality_HI, g.downsample_x, g.downsample_y, g.aspect_ratio);
  EXPECT_TRUE(host_->output()->pixels == ToOfx(expected).pixels);
}

// clang-format off
const Geometry kGeometries[] = {
    {"half_scale",        {0.5, 0.5},         1.0, {1, 2}, {1, 2}, {1, 1}},
    {"wide_pixels",       {1.0, 1.0},         2.0, {1, 1}, {1, 1}, {2, 1}},
    {"third_scale_09",    {1 / 3.0, 1 / 3.0}, 0.9, {1, 3}, {1, 3}, {9, 10}},
    {"half_x_quarter_y",  {0.5, 0.25},        1.0, {1, 2}, {1, 4}, {1, 1}},
    {"third_y_wide",      {1.0, 1 / 3.0},     2.0, {1, 1}, {1, 3}, {2, 1}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Geometries, OfxGeometry, testing::ValuesIn(kGeometries), GeometryName);

// A draft is the effect's normal quality, any other render its high quality.
TEST_F(OfxBundle, DraftsRenderInNormalQualityAndOthersInHigh) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 3);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  SetPointLightScene(*host_, {}, 1.0);
  std::vector<std::byte> rendered[2];
  for (const bool draft : {true, false}) {
    SCOPED_TRACE(draft ? "draft" : "high quality");
    host_->SetDraft(draft);
    rendered[draft] = RenderWhole(source);
    const HostImage expected =
        SoftwareRender(input, draft ? PF_Quality_LO : PF_Quality_HI, {1, 1}, {1, 1}, {1, 1});
    EXPECT_TRUE(rendered[draft] == ToOfx(expected).pixels);
  }
  EXPECT_FALSE(rendered[0] == rendered[1]) << "the scene shows no difference of quality";
}

// An output image wider than the source: the window's pixels beyond the
// source are transparent black, and nothing outside the window is written.
TEST_F(OfxBundle, AWindowBeyondTheSourceIsTransparentThere) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k16, 3);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  SetPointLightScene(*host_, {}, 1.0);
  const std::vector<std::byte> whole = RenderWhole(source);
  constexpr int kMargin = 4;
  const OfxRectI& b = source.bounds;
  const std::size_t pixel = 8;  // RGBA, 16 bits
  const OfxRectI windows[] = {
      {b.x1 - kMargin, b.y1 - kMargin, b.x2 + kMargin, b.y2 + kMargin},  // the whole output
      {b.x1 - 3, b.y1 - 2, b.x1 + 10, b.y1 + 6},                         // a corner across
      {b.x2 + 1, b.y1, b.x2 + 3, b.y2},                                  // beside the source
  };
  for (const OfxRectI& window : windows) {
    SCOPED_TRACE(std::to_string(window.x1) + "," + std::to_string(window.y1) + " " +
                 std::to_string(window.x2) + "," + std::to_string(window.y2));
    Image& output = host_->MakeOutput(kSentinel, kMargin);
    ASSERT_EQ(host_->Render(window), kOfxStatOK);
    int wrong = 0;
    for (int y = output.bounds.y1; y < output.bounds.y2; ++y) {
      for (int x = output.bounds.x1; x < output.bounds.x2; ++x) {
        const bool in_window = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2;
        const bool in_source = x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2;
        const std::byte* at = output.At(x, y);
        for (std::size_t i = 0; i < pixel; ++i) {
          std::byte expected = kSentinel;
          if (in_window) {
            expected = in_source ? whole[static_cast<std::size_t>(y - b.y1) * source.row_bytes +
                                         static_cast<std::size_t>(x - b.x1) * pixel + i]
                                 : std::byte{0};
          }
          wrong += at[i] != expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "bytes not as the window and the source say";
  }
  ExpectNothingHeld();
}

// Scales and pixel aspect ratios the effect cannot take are the host's error:
// refused with the value named, nothing written and everything given back.
struct DegenerateCase {
  const char* name;
  RenderScale scale;
  double aspect;
  const char* said;
};
void PrintTo(const DegenerateCase& c, std::ostream* os) {
  *os << c.name;
}

class OfxDegenerate : public OfxBundle, public testing::WithParamInterface<DegenerateCase> {};

TEST_P(OfxDegenerate, RefusesWithTheValueNamed) {
  const DegenerateCase& c = GetParam();
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 3);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source, nullptr, c.aspect));
  host_->MakeOutput(kSentinel);
  EXPECT_EQ(host_->Render(source.bounds, c.scale), kOfxStatErrValue);
  const std::vector<std::byte>& pixels = host_->output()->pixels;
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kSentinel),
            static_cast<std::ptrdiff_t>(pixels.size()));
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_NE(host_->messages()[0].find(c.said), std::string::npos) << host_->messages()[0];
  ExpectNothingHeld();
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// clang-format off
const DegenerateCase kDegenerate[] = {
    {"zero_x",        {0.0, 1.0},   1.0,  "render scale of 0 x 1;"},
    {"zero_y",        {0.5, 0.0},   1.0,  "render scale of 0.5 x 0;"},
    {"negative",      {-0.5, -0.5}, 1.0,  "render scale of -0.5 x -0.5;"},
    {"nan_y",         {1.0, kNan},  1.0,  "render scale of 1 x NaN;"},
    {"infinite_x",    {kInf, 1.0},  1.0,  "render scale of infinity x 1;"},
    {"enlarging",     {2.0, 2.0},   1.0,  "render scale of 2 x 2;"},
    {"zero_aspect",   {1.0, 1.0},   0.0,  "pixel aspect ratio 0 is outside"},
    {"negative_aspect", {1.0, 1.0}, -2.0, "pixel aspect ratio -2 is outside"},
    {"nan_aspect",    {1.0, 1.0},   kNan, "pixel aspect ratio NaN is outside"},
    {"infinite_aspect", {1.0, 1.0}, kInf, "pixel aspect ratio infinity is outside"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(HostValues, OfxDegenerate, testing::ValuesIn(kDegenerate),
                         [](const testing::TestParamInfo<DegenerateCase>& c) {
                           return std::string(c.param.name);
                         });

// A parameter whose value the host gives as not a number is refused by name.
TEST_F(OfxBundle, RefusesAParameterThatIsNotANumber) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 3);
  Image source = ToOfx(input);
  const std::vector<std::pair<const char*, std::vector<double>>> cases = {
      {"softness", {kNan}},
      {"light_direction", {kNan}},
      {"light_color", {1, kNan, 0.5}},
      {"light_position", {10, kNan}}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Open(source));
    host_->SetDouble(name, value);
    host_->MakeOutput(kSentinel);
    EXPECT_EQ(host_->Render(source.bounds), kOfxStatErrValue);
    const std::vector<std::byte>& pixels = host_->output()->pixels;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kSentinel),
              static_cast<std::ptrdiff_t>(pixels.size()));
    ASSERT_EQ(host_->messages().size(), 1u);
    EXPECT_EQ(host_->messages()[0],
              std::string("Voxamere: the host gave ") + name + " a value that is not a number");
    ExpectNothingHeld();
  }
}

TEST_F(OfxBundle, ExportsOnePluginThatDescribesItself) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 1);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  EXPECT_EQ(host_->plugin_count(), 1);
  const ::OfxPlugin& plugin = host_->plugin();
  EXPECT_STREQ(plugin.pluginApi, kOfxImageEffectPluginApi);
  EXPECT_EQ(plugin.apiVersion, 1);
  EXPECT_STREQ(plugin.pluginIdentifier, "com.orvenna.Voxamere");

  const OfxPropertySetStruct& props = host_->descriptor().props;
  const auto strings = [&](const char* name) { return props.Strings(name); };
  EXPECT_EQ(strings(kOfxImageEffectPluginPropGrouping), std::vector<std::string>{"Distort"});
  EXPECT_EQ(
      strings(kOfxImageEffectPropSupportedContexts),
      (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(strings(kOfxImageEffectPluginRenderThreadSafety),
            std::vector<std::string>{kOfxImageEffectRenderFullySafe});
  EXPECT_EQ(props.Int(kOfxImageEffectPropSupportsTiles), 1);
  EXPECT_EQ(props.Int(kOfxImageEffectPropSupportsMultipleClipDepths), 0);

  for (const auto& [clip, optional] :
       {std::pair{"Source", 0}, std::pair{"Drop", 1}, std::pair{"Output", 0}}) {
    const OfxPropertySetStruct& clip_props = host_->clip(clip).props;
    EXPECT_EQ(clip_props.Int(kOfxImageClipPropOptional), optional) << clip;
    EXPECT_EQ(clip_props.String(kOfxImageEffectPropSupportedComponents), kOfxImageComponentRGBA);
  }
}

// The table's gloss, in plain English, naming the unit of a number or saying
// it has none.
void ExpectEnglishHint(const std::string& hint, const ParamSpec& e) {
  EXPECT_EQ(hint, e.gloss);
  EXPECT_TRUE(std::all_of(hint.begin(), hint.end(), [](char c) { return c >= ' ' && c <= '~'; }))
      << hint;
  const std::string unit = e.unit;
  const std::string word = unit == "px" ? "pixels" : unit == "%" ? "percent" : "degrees";
  if (!unit.empty()) {
    EXPECT_NE(hint.find("in " + word), std::string::npos) << hint;
  } else if (e.type == PF_Param_FIX_SLIDER || e.type == PF_Param_ANGLE ||
             e.type == PF_Param_POINT) {
    EXPECT_NE(hint.find("without unit"), std::string::npos) << hint;
  }
}

// Every parameter of the table but the layers, with its name, hint, default,
// range and choices; the light position as a point; the composition file.
TEST_F(OfxBundle, DescribesTheParameterTable) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 1);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  const auto text = [](OfxParamStruct& p, const char* name) { return p.props.String(name); };
  const auto number = [](OfxParamStruct& p, const char* name, std::size_t i = 0) {
    return p.props.Double(name, static_cast<int>(i));
  };
  int described = 0;
  for (const ParamSpec& e : kParamTable) {
    if (e.type == PF_Param_LAYER || e.type == PF_Param_GROUP_END) continue;
    const std::string name = e.key != nullptr ? e.key : "group_" + std::to_string(e.id);
    SCOPED_TRACE(name);
    OfxParamStruct& p = host_->param(name);
    ++described;
    EXPECT_EQ(text(p, kOfxPropLabel), e.name_utf8);
    ExpectEnglishHint(text(p, kOfxParamPropHint), e);
    switch (e.type) {
      case PF_Param_FIX_SLIDER:
        EXPECT_EQ(p.type, kOfxParamTypeDouble);
        EXPECT_EQ(number(p, kOfxParamPropDefault), e.slider.dephault / 65536.0);
        EXPECT_EQ(number(p, kOfxParamPropMin), e.slider.valid_min / 65536.0);
        EXPECT_EQ(number(p, kOfxParamPropMax), e.slider.valid_max / 65536.0);
        EXPECT_EQ(number(p, kOfxParamPropDisplayMax), e.slider.slider_max / 65536.0);
        break;
      case PF_Param_POPUP: {
        EXPECT_EQ(p.type, kOfxParamTypeChoice);
        const std::vector<std::string> options = p.props.Strings(kOfxParamPropChoiceOption);
        // Without a composition file the choice offers the effect's light alone.
        EXPECT_EQ(static_cast<int>(options.size()), e.index == kUsing ? 1 : e.popup.num_choices);
        const std::string choices = e.popup.choices_utf8;
        EXPECT_EQ(options.at(0), choices.substr(0, choices.find('|')));
        EXPECT_EQ(p.props.Int(kOfxParamPropDefault), e.popup.dephault - 1);
        break;
      }
      case PF_Param_POINT:
        EXPECT_EQ(p.type, kOfxParamTypeDouble2D);
        EXPECT_EQ(text(p, kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
        EXPECT_EQ(text(p, kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
        EXPECT_EQ(number(p, kOfxParamPropDefault, 0), 0.25);
        EXPECT_EQ(number(p, kOfxParamPropDefault, 1), 0.75);  // y up
        break;
      case PF_Param_ANGLE:
        EXPECT_EQ(text(p, kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
        EXPECT_EQ(number(p, kOfxParamPropDefault), e.angle / 65536.0);
        break;
      case PF_Param_COLOR:
        EXPECT_EQ(p.type, kOfxParamTypeRGB);
        break;
      case PF_Param_GROUP_START:
        EXPECT_EQ(p.type, kOfxParamTypeGroup);
        break;
      default:
        ADD_FAILURE() << "unexpected type";
    }
  }
  EXPECT_EQ(described, 18);
  OfxParamStruct& file = host_->param("composition_file");
  EXPECT_EQ(file.type, kOfxParamTypeString);
  EXPECT_EQ(text(file, kOfxParamPropStringMode), kOfxParamStringIsFilePath);
  EXPECT_FALSE(text(file, kOfxParamPropHint).empty());
}

// What a host reads of every parameter, written out as a user sees it: each
// field of each parameter, in the order the host lists them.
struct DescribedParam {
  const char* name;  // and script name
  const char* type;
  const char* label;
  const char* hint;
  const char* parent;
  std::vector<double> dephault;               // a choice's index from 0
  double min, max, display_min, display_max;  // sliders; the type's whole range elsewhere
  int animates;                               // -1: groups, which have no value
  std::vector<std::string> options;           // choices, as the instance offers them
};

constexpr double kLow = -DBL_MAX;
constexpr double kHigh = DBL_MAX;

// clang-format off
const std::vector<DescribedParam> kDescribed = {
    {"group_1", kOfxParamTypeGroup, "Voxamere",
     "the surface: which channel shapes it, how soft it is and how much is cut away", "",
     {}, 0, 0, 0, 0, -1, {}},
    {"property", kOfxParamTypeChoice, "特性",
     "property: which channel of the drop layer becomes the height of the surface", "group_1",
     {5}, 0, 0, 0, 0, 1, {"红", "绿", "蓝", "Alpha", "照度", "亮度"}},
    {"softness", kOfxParamTypeDouble, "柔化",
     "softness: smoothing radius of the surface, in pixels", "group_1",
     {20}, 0, 500, 1, 50, 1, {}},
    {"cut_away", kOfxParamTypeDouble, "切除",
     "cut away: how much of the height is removed, in percent; what falls below zero leaves no "
     "surface", "group_1",
     {25}, 0, 100, 0, 100, 1, {}},
    {"group_7", kOfxParamTypeGroup, "照明",
     "lighting: the effect's own light or the composition's lights", "",
     {}, 0, 0, 0, 0, -1, {}},
    {"using", kOfxParamTypeChoice, "使用",
     "using: which light, the effect's own or the composition's", "group_7",
     {0}, 0, 0, 0, 0, 0, {"效果灯光"}},
    {"light_intensity", kOfxParamTypeDouble, "照明强度",
     "light intensity: how bright the effect's light is, in percent", "group_7",
     {100}, 0, 1000, 0, 150, 1, {}},
    {"light_color", kOfxParamTypeRGB, "灯光颜色",
     "light colour: the colour of the effect's light, as red, green and blue", "group_7",
     {1, 1, 1}, kLow, kHigh, kLow, kHigh, 1, {}},
    {"light_type", kOfxParamTypeChoice, "灯光类型",
     "light type: distant, from one direction, or point, from one position", "group_7",
     {0}, 0, 0, 0, 0, 0, {"平行光", "点光"}},
    {"light_height", kOfxParamTypeDouble, "灯光高度",
     "light height: how high the light stands over the image, in percent; negative is behind it",
     "group_7",
     {65}, -100, 100, 0, 100, 1, {}},
    {"light_position", kOfxParamTypeDouble2D, "灯光位置",
     "light position: where the point light stands, in pixels", "group_7",
     {0.25, 0.75}, kLow, kHigh, kLow, kHigh, 1, {}},
    {"light_direction", kOfxParamTypeDouble, "照明方向",
     "light direction: where the distant light comes from, in degrees; 0 from above, 90 from "
     "the right", "group_7",
     {-45}, kLow, kHigh, kLow, kHigh, 1, {}},
    {"composition_file", kOfxParamTypeString, "合成文件",
     "composition file (JSON) whose lights the composition choice uses", "group_7",
     {}, 0, 0, 0, 0, 0, {}},
    {"group_15", kOfxParamTypeGroup, "阴影", "shading: how the surface takes the light", "",
     {}, 0, 0, 0, 0, -1, {}},
    {"ambient", kOfxParamTypeDouble, "环境",
     "ambient: light that reaches every point alike, in percent", "group_15",
     {75}, 0, 200, 0, 100, 1, {}},
    {"diffuse", kOfxParamTypeDouble, "扩散",
     "diffuse: light the surface scatters evenly, in percent", "group_15",
     {25}, 0, 100, 0, 100, 1, {}},
    {"specular", kOfxParamTypeDouble, "反射",
     "specular: strength of the highlights, in percent", "group_15",
     {100}, 0, 100, 0, 100, 1, {}},
    {"roughness", kOfxParamTypeDouble, "粗糙度",
     "roughness: how wide the highlights spread, a number without unit; the highlight exponent "
     "is its reciprocal", "group_15",
     {0.024993896484375}, 0.0009918212890625, 0.5, 0.0009918212890625, 0.25, 1, {}},
    {"metal", kOfxParamTypeDouble, "质感",
     "metal: how far the highlights take the surface's colour, in percent", "group_15",
     {100}, 0, 100, 0, 100, 1, {}},
};
// clang-format on

TEST_F(OfxBundle, EveryParameterIsDescribedFieldByField) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 1);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  for (const DescribedParam& d : kDescribed) {
    SCOPED_TRACE(d.name);
    OfxParamStruct& p = host_->param(d.name);
    EXPECT_EQ(p.type, d.type);
    EXPECT_EQ(p.props.String(kOfxPropLabel), d.label);
    EXPECT_EQ(p.props.String(kOfxParamPropScriptName), d.name);
    EXPECT_EQ(p.props.String(kOfxParamPropHint), d.hint);
    EXPECT_EQ(p.props.String(kOfxParamPropParent), d.parent);
    if (d.animates >= 0) {
      EXPECT_EQ(p.props.Int(kOfxParamPropAnimates), d.animates);
    }
    const std::string type = d.type;
    if (type == kOfxParamTypeChoice) {
      EXPECT_EQ(p.props.Int(kOfxParamPropDefault), static_cast<int>(d.dephault.at(0)));
      EXPECT_EQ(p.props.Strings(kOfxParamPropChoiceOption), d.options);
    } else if (type == kOfxParamTypeString) {
      EXPECT_EQ(p.props.String(kOfxParamPropDefault), "");
    } else if (type != kOfxParamTypeGroup) {
      for (std::size_t i = 0; i < d.dephault.size(); ++i) {
        SCOPED_TRACE(i);
        const int dim = static_cast<int>(i);
        EXPECT_EQ(p.props.Double(kOfxParamPropDefault, dim), d.dephault[i]);
        EXPECT_EQ(p.props.Double(kOfxParamPropMin, dim), d.min);
        EXPECT_EQ(p.props.Double(kOfxParamPropMax, dim), d.max);
        EXPECT_EQ(p.props.Double(kOfxParamPropDisplayMin, dim), d.display_min);
        EXPECT_EQ(p.props.Double(kOfxParamPropDisplayMax, dim), d.display_max);
      }
    }
  }
}

TEST_F(OfxBundle, RefusesToLoadWithoutEverySuite) {
  for (const char* suite : {kOfxPropertySuite, kOfxImageEffectSuite, kOfxParameterSuite,
                            kOfxMemorySuite, kOfxMultiThreadSuite, kOfxMessageSuite}) {
    SCOPED_TRACE(suite);
    TestHost host(BinaryPath());
    host.faults().refuse_suite = suite;
    EXPECT_EQ(host.Load(), kOfxStatErrMissingHostFeature);
    EXPECT_EQ(host.Describe(), kOfxStatFailed);
    EXPECT_EQ(host.memory_held(), 0);
  }
}

// The lights of a composition file light the frame as the same lights in our
// software host's composition; a file the parser refuses fails the render
// with the parser's reason and gives everything back.
TEST_F(OfxBundle, CompositionFileLightsTheFrameLikeTheSoftwareHostsComposition) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k16, 1);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  const std::string path = testing::TempDir() + "vox_ofx_lights.json";
  std::ofstream(path) << R"({ "lights": [
    { "type": "spot", "position": [20, 10, -80], "point_of_interest": [26, 18, 0],
      "color": "#ffe2b8", "intensity": 150, "cone_angle": 70, "cone_feather": 40 },
    { "type": "ambient", "color": [0.5, 0.6, 0.9], "intensity": 60 },
    { "type": "spot", "position": [40, 30, -50], "cone_angle": 40 } ] })";
  const std::vector<std::byte> effect_light = RenderWhole(source);
  const auto choices = [&] {
    return host_->param("using").props.Values(kOfxParamPropChoiceOption).size();
  };
  EXPECT_EQ(choices(), 1u);
  host_->SetString("composition_file", path);
  ASSERT_EQ(host_->ParamChanged("composition_file"), kOfxStatOK);
  EXPECT_EQ(choices(), 2u);
  host_->SetDouble("using", {kUsingCompLights - 1});
  const std::vector<std::byte> comp_lights = RenderWhole(source);
  ExpectNothingHeld();
  EXPECT_FALSE(comp_lights == effect_light);

  host::SoftwareHost sw(&MainEntry);
  ASSERT_EQ(sw.GlobalSetup(), PF_Err_NONE);
  ASSERT_EQ(sw.ParamsSetup(), PF_Err_NONE);
  sw.SetQuality(PF_Quality_HI);
  sw.SetPoint(kLightPosition, ToFixed(0.25 * kWidth), ToFixed(0.25 * kHeight));
  sw.SetPopup(kUsing, kUsingCompLights);
  const scene::Vec3 centre{kWidth * 0.5, kHeight * 0.5, 0};
  host::Layer spot =
      host::Layer::Light(AEGP_LightType_SPOT, scene::LookAtMatrix({20, 10, -80}, {26, 18, 0}), 150,
                         {1.0, 1.0, 0xe2 / 255.0, 0xb8 / 255.0});
  spot.cone_angle = 70;
  spot.cone_feather = 40;
  sw.composition().Add(spot);
  sw.composition().Add(host::Layer::Light(
      AEGP_LightType_AMBIENT, scene::LookAtMatrix({0, 0, 0}, centre), 60, {1.0, 0.5, 0.6, 0.9}));
  // Without an aim, a light looks at the centre of the picture.
  host::Layer aimless =
      host::Layer::Light(AEGP_LightType_SPOT, scene::LookAtMatrix({40, 30, -50}, centre));
  aimless.cone_angle = 40;
  sw.composition().Add(aimless);
  sw.SetInputLayer(input);
  sw.SetDropLayerMyself();
  HostImage expected(kWidth, kHeight, image::Depth::k16);
  ASSERT_EQ(sw.Render(input, expected), PF_Err_NONE);
  EXPECT_TRUE(comp_lights == ToOfx(expected).pixels);

  std::ofstream(path) << R"({ "lights": [ { "type": "sopt", "position": [1, 2, 3] } ] })";
  host_->MakeOutput(kSentinel);
  EXPECT_EQ(host_->Render(source.bounds), kOfxStatFailed);
  ExpectNothingHeld();
  ASSERT_FALSE(host_->messages().empty());
  EXPECT_NE(host_->messages().back().find(path + ":1:"), std::string::npos)
      << host_->messages().back();
  EXPECT_NE(host_->messages().back().find("sopt"), std::string::npos);

  // A cleared file leaves no composition lights to choose, even where the
  // choice still says so (a project opened without the change's action):
  // the effect's own light renders.
  host_->SetString("composition_file", "");
  host_->SetDouble("using", {kUsingCompLights - 1});
  EXPECT_TRUE(RenderWhole(source) == effect_light);
  ExpectNothingHeld();
}

// As in the module's interface: with a composition file and its lights chosen
// the effect light's controls are greyed out; otherwise the light type decides
// between position and direction, and without a file the effect light rules.
TEST_F(OfxBundle, LightControlsFollowTheLightChoices) {
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 1);
  Image source = ToOfx(input);
  ASSERT_NO_FATAL_FAILURE(Open(source));
  struct Case {
    bool file;
    int using_choice;                  // 0 effect light, 1 composition
    int light_type;                    // 0 distant, 1 point
    bool shared, position, direction;  // intensity, colour, type, height share one state
  };
  const Case cases[] = {
      {false, 0, 0, true, false, true},  {false, 1, 1, true, true, false},
      {true, 0, 1, true, true, false},   {true, 0, 0, true, false, true},
      {true, 1, 0, false, false, false}, {true, 1, 1, false, false, false},
  };
  const auto enabled = [&](const char* name) {
    return host_->param(name).props.Int(kOfxParamPropEnabled) != 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "file " << c.file << ", using " << c.using_choice << ", type " << c.light_type);
    host_->SetString("composition_file", c.file ? "lights.json" : "");
    host_->SetDouble("using", {static_cast<double>(c.using_choice)});
    host_->SetDouble("light_type", {static_cast<double>(c.light_type)});
    ASSERT_EQ(host_->ParamChanged("light_type"), kOfxStatOK);
    for (const char* name : {"light_intensity", "light_color", "light_type", "light_height"}) {
      EXPECT_EQ(enabled(name), c.shared) << name;
    }
    EXPECT_EQ(enabled("light_position"), c.position);
    EXPECT_EQ(enabled("light_direction"), c.direction);
    EXPECT_EQ(host_->param("using").props.Values(kOfxParamPropChoiceOption).size(),
              c.file ? 2u : 1u);
  }
}

// Clips of several depths: the plug-in keeps to one, so the host maps every
// clip to the deepest input's, and the plug-in renders at it.
TEST_F(OfxBundle, RendersEveryClipAtTheDeepestInputsDepth) {
  Image source = ToOfx(Picture(kWidth, kHeight, image::Depth::k8, 1));
  Image drop = ToOfx(Picture(kWidth, kHeight, image::Depth::kFloat, 2));
  ASSERT_NO_FATAL_FAILURE(Open(source, &drop));
  for (const char* clip : {"Source", "Drop", "Output"}) {
    EXPECT_EQ(host_->DepthOf(clip), Depth::kFloat) << clip;
  }
  const std::vector<std::byte> mixed = RenderWhole(source);
  // The same footage in float from the start.
  Image float_source = Converted(source, Depth::kFloat);
  host_->SetSource(&float_source);
  EXPECT_TRUE(RenderWhole(float_source) == mixed);
  ExpectNothingHeld();
}

// The host starts exactly the threads asked for: the plug-in asks for its
// processors, never for none, and every count renders the same pixels.
TEST_F(OfxBundle, AsksForTheHostsProcessorsAndRendersAlikeOnAnyCount) {
  ASSERT_NO_FATAL_FAILURE(OpenWithDrop(4));
  std::vector<std::byte> first;
  for (const unsigned cpus : {1u, 2u, 3u, 7u, 64u}) {
    SCOPED_TRACE(testing::Message() << cpus << " processors");
    host_->faults().threads = cpus;
    StartAfresh();
    const std::size_t calls_before = host_->threads_asked().size();
    const std::vector<std::byte> pixels = RenderWhole(*source_);
    if (first.empty()) first = pixels;
    EXPECT_TRUE(pixels == first);
    const std::vector<unsigned> asked = host_->threads_asked();
    // One processor: the plug-in does the rows itself.
    EXPECT_EQ(asked.size() > calls_before, cpus > 1);
    for (std::size_t i = calls_before; i < asked.size(); ++i) {
      EXPECT_GE(asked[i], 2u);
      EXPECT_LE(asked[i], std::min<unsigned>(cpus, kHeight));
    }
  }
}

// A failed fetch, an abort at every check and memory refused at every
// allocation: each fails the render, leaves the output as it was and holds nothing.
TEST_F(OfxBundle, EveryFailureGivesEverythingBackAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenWithDrop(3));
  const OfxRectI bounds = source_->bounds;

  const auto expect_failed_and_clean = [&](OfxStatus status) {
    EXPECT_NE(status, kOfxStatOK);
    ExpectNothingHeld();
    const auto& pixels = host_->output()->pixels;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kSentinel),
              static_cast<std::ptrdiff_t>(pixels.size()));
  };
  for (const char* clip : {"Output", "Source", "Drop"}) {
    SCOPED_TRACE(clip);
    host_->faults() = Faults{};
    host_->faults().fail_image_of_clip = clip;
    host_->MakeOutput(kSentinel);
    expect_failed_and_clean(host_->Render(bounds));
    ASSERT_FALSE(host_->messages().empty());
    EXPECT_NE(host_->messages().back().find(std::string(clip) + " clip"), std::string::npos)
        << host_->messages().back();
  }

  // Count the checks and allocations of a good render, then fail at the
  // first, second, middle and last of each.
  host_->faults() = Faults{};
  host_->faults().threads = 1;
  StartAfresh();
  host_->MakeOutput(kSentinel);
  ASSERT_EQ(host_->Render(bounds), kOfxStatOK);
  const int checks = host_->abort_calls();
  const int allocations = host_->memory_calls();
  ASSERT_GE(checks, 3);
  ASSERT_GE(allocations, 3);
  for (const int call : {1, 2, checks / 2, checks}) {
    SCOPED_TRACE("abort from check " + std::to_string(call) + " of " + std::to_string(checks));
    host_->faults() = Faults{};
    host_->faults().threads = 1;
    host_->faults().abort_after_calls = call;
    StartAfresh();
    host_->MakeOutput(kSentinel);
    expect_failed_and_clean(host_->Render(bounds));
  }
  for (int call = 1; call <= allocations; ++call) {
    SCOPED_TRACE("memory refused at allocation " + std::to_string(call));
    host_->faults() = Faults{};
    host_->faults().fail_memory_at = call;
    StartAfresh();
    host_->MakeOutput(kSentinel);
    const OfxStatus status = host_->Render(bounds);
    EXPECT_EQ(status, kOfxStatErrMemory);
    expect_failed_and_clean(status);
  }
  EXPECT_FALSE(host_->messages().empty());
}

// Renders of one frame share its surface: a second render allocates nothing
// but its own output. Any change of what the surface follows from makes it
// anew, a change of anything else does not, and what a render draws from a
// kept surface is what it draws from a fresh one.
TEST_F(OfxBundle, AFramesSurfaceIsSharedUntilWhatItFollowsFromChanges) {
  ASSERT_NO_FATAL_FAILURE(OpenWithDrop(4));
  Image& source = *source_;
  Image& drop = *drop_;
  double scale = 1.0;
  OfxTime time = 0;
  const auto allocations_of_render = [&] {
    host_->ResetCounts();
    host_->MakeOutput(kSentinel);
    EXPECT_EQ(host_->Render(source.bounds, scale, time), kOfxStatOK);
    return host_->memory_calls();
  };
  const int making = allocations_of_render();
  const int sharing = allocations_of_render();
  ASSERT_LT(sharing, making);

  const auto touch = [](Image& image) {
    std::byte& red = *image.At(kX1 + kWidth / 2, kY1 + kHeight / 2);
    red = static_cast<std::byte>(static_cast<int>(red) ^ 0x40);
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool makes_anew;
  };
  const Change changes[] = {
      {"softness", [&] { host_->SetDouble("softness", {7}); }, true},
      {"cut away", [&] { host_->SetDouble("cut_away", {30}); }, true},
      {"property", [&] { host_->SetDouble("property", {1}); }, true},
      {"time", [&] { time = 1; }, true},
      {"render scale", [&] { scale = 0.5; }, true},
      {"a source pixel", [&] { touch(source); }, true},
      {"a drop pixel", [&] { touch(drop); }, true},
      {"the drop clip", [&] { host_->SetDrop(nullptr); }, true},
      {"the light", [&] { host_->SetDouble("light_intensity", {150}); }, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    const int allocations = allocations_of_render();
    if (change.makes_anew) {
      EXPECT_GT(allocations, sharing);
    } else {
      EXPECT_EQ(allocations, sharing);
    }
    const std::vector<std::byte> drawn = host_->output()->pixels;
    ASSERT_EQ(host_->Call(kOfxActionPurgeCaches), kOfxStatOK);
    EXPECT_GT(allocations_of_render(), sharing);
    EXPECT_TRUE(host_->output()->pixels == drawn) << "a kept surface drew another picture";
  }
  ExpectNothingHeld();
}

// Strips of a frame rendered from many threads at once make one surface
// between them and join into the whole frame.
TEST_F(OfxBundle, StripsRenderedAtOnceMakeOneSurface) {
  constexpr int kStrips = 12;
  Image source = ToOfx(Picture(kWidth, kHeight, image::Depth::k8, 1));
  ASSERT_NO_FATAL_FAILURE(Open(source));
  host_->SetDouble("softness", {3});
  StartAfresh();
  const std::vector<std::byte> whole = RenderWhole(source);
  const int making = host_->memory_calls();

  StartAfresh();
  host_->MakeOutput(kSentinel);
  std::vector<std::thread> renders;
  std::atomic<int> failed{0};
  const OfxRectI& b = source.bounds;
  for (int i = 0; i < kStrips; ++i) {
    const OfxRectI strip{b.x1, b.y1 + kHeight * i / kStrips, b.x2,
                         b.y1 + kHeight * (i + 1) / kStrips};
    renders.emplace_back([&, strip] { failed += host_->Render(strip) != kOfxStatOK; });
  }
  for (std::thread& t : renders) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(host_->output()->pixels == whole) << "strips differ from the whole frame";
  // Each strip allocates its own output, one of them the surface besides.
  constexpr int kOutput = 1;
  EXPECT_EQ(host_->memory_calls(), kStrips * kOutput + (making - kOutput));
  ExpectNothingHeld();
}

// An instance keeps the surfaces of a few frames, however many it renders,
// and gives them back when it is destroyed.
TEST_F(OfxBundle, KeepsAFewFramesSurfacesUntilDestroyed) {
  Image source = ToOfx(Picture(kWidth, kHeight, image::Depth::k8, 1));
  ASSERT_NO_FATAL_FAILURE(Open(source));
  host_->MakeOutput(kSentinel);
  ASSERT_EQ(host_->Render(source.bounds, 1.0, 0), kOfxStatOK);
  const int per_frame = host_->memory_held();
  ASSERT_GT(per_frame, 0);
  for (int frame = 1; frame < 10; ++frame) {
    ASSERT_EQ(host_->Render(source.bounds, 1.0, frame), kOfxStatOK);
  }
  EXPECT_EQ(host_->memory_held(), per_frame * static_cast<int>(ofx::SurfaceCache::kKeptSurfaces));
  ASSERT_EQ(host_->DestroyInstance(), kOfxStatOK);
  EXPECT_EQ(host_->memory_held(), 0);
}

// A host may unmap the binary once it is unloaded: by then every thread the
// plug-in started, its pool's waiting ones too, has ended.
TEST(OfxUnload, NoThreadOfThePluginOutlivesUnload) {
#if defined(_WIN32)
  GTEST_SKIP() << "each frame's pool threads end with the frame there";
#else
  const auto threads_running = [] {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  const auto before = threads_running();
  HostImage input = Picture(kWidth, kHeight, image::Depth::k8, 1);
  Image source = ToOfx(input);
  TestHost host(BinaryPath());
  ASSERT_EQ(host.Load(), kOfxStatOK);
  ASSERT_EQ(host.Describe(), kOfxStatOK);
  ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
  host.SetSource(&source);
  ASSERT_EQ(host.CreateInstance(), kOfxStatOK);
  host.MakeOutput(kSentinel);
  // Smoothed, so that the pool's workers run.
  host.SetDouble("softness", {5});
  ASSERT_EQ(host.Render(source.bounds), kOfxStatOK);
  ASSERT_EQ(host.DestroyInstance(), kOfxStatOK);
  ASSERT_EQ(host.Unload(), kOfxStatOK);
  EXPECT_EQ(threads_running(), before);
#endif
}

}  // namespace
}  // namespace vox::ofxtest
