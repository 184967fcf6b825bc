// Composition files: the lights of a scene as JSON, checked and read into a scene.
//
// World space is the host's: x right, y down, z away from the viewer, in layer
// units (full-resolution pixels of the input); the effect's layer lies in the
// plane z = 0 with its top-left corner at the origin, so a light in front of
// the picture has a negative z.
//
//   { "lights": [ { "type": "spot", "position": [320, 120, -400],
//                   "point_of_interest": [320, 240, 0], "color": "#ffe8c0",
//                   "intensity": 120, "cone_angle": 70, "cone_feather": 40 } ] }
//
// type: parallel, spot, point or ambient. position: [x, y, z], required except
// for ambient lights. Aim: point_of_interest [x, y, z] (default: the centre of
// the input) or orientation [x, y, z] in degrees, not both. color: "#rrggbb" or
// [r, g, b] with 1.0 as full (default white). intensity: percent (100).
// cone_angle: degrees, above 0 up to 180 (90). cone_feather: percent 0..100
// (50). active: true or false (true). name: any text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.h"

namespace vox::scene {

// Composition files larger than this are refused before they are read.
inline constexpr std::size_t kMaxCompositionBytes = std::size_t{16} << 20;
// Arrays and objects nested deeper than this are refused while parsing.
inline constexpr int kMaxCompositionNesting = 64;

// Reads a regular file of at most kMaxCompositionBytes and parses it. Throws
// SceneError as "FILE:LINE: what is wrong", with the JSON pointer of the
// value wherever there is one.
Scene LoadScene(const std::string& path);

// The same for text already read; name stands for the file in messages. A
// leading UTF-8 byte order mark is skipped.
Scene ParseScene(std::string_view text, const std::string& name);

}  // namespace vox::scene
