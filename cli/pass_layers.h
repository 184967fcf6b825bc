// The surface's passes as layers of an OpenEXR file, named as node compositors
// read them: normals N.X, N.Y, N.Z; the ST map ST.X, ST.Y (s and t, for an
// ST-map node's UV channels); the height height.H.
#pragma once

#include "cli/scene_render.h"
#include "io/image_writer.h"

namespace vox::cli {

// The passes the render made, channel after channel per pixel; without_colour
// when only the passes were asked for.
io::FloatLayers PassLayers(const ScenePasses& rendered, bool without_colour);

}  // namespace vox::cli
