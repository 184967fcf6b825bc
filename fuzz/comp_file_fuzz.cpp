// Fuzz harness for composition files: any bytes are either a scene whose
// lights the host can take as they are, or one refusal that names the file,
// on one line of UTF-8 text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "scene/composition_file.h"
#include "scene/scene_error.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "comp_file_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void ExpectReadable(const std::string& message) {
  if (message.rfind("fuzz.json:", 0) != 0) Fail("a refusal without the file: " + message);
  for (const char c : message) {
    if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in: " + message);
  }
  try {
    (void)nlohmann::json(message).dump();  // refuses bytes that are not UTF-8
  } catch (const nlohmann::json::type_error&) {
    Fail("raw bytes in: " + message);
  }
}

bool Fraction(double value) {
  return value >= 0.0 && value <= 1.0;
}

void ExpectInRange(const vox::scene::SceneLight& light) {
  const double numbers[] = {light.position.x, light.position.y, light.position.z, light.intensity};
  for (const double value : numbers) {
    if (!std::isfinite(value)) Fail("a light with a number that is not finite");
  }
  if (!(light.cone_angle > 0.0 && light.cone_angle <= 180.0)) Fail("a cone angle out of range");
  if (!(light.cone_feather >= 0.0 && light.cone_feather <= 100.0)) Fail("a feather out of range");
  if (!Fraction(light.color.red) || !Fraction(light.color.green) || !Fraction(light.color.blue)) {
    Fail("a colour channel outside 0..1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const vox::scene::SceneLight& light : vox::scene::ParseScene(text, "fuzz.json").lights) {
      ExpectInRange(light);
    }
  } catch (const vox::scene::SceneError& e) {
    ExpectReadable(e.what());
  }
  return 0;
}
