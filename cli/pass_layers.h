// The surface's passes as layers of an OpenEXR file, named as node compositors
// read them: normals N.X, N.Y, N.Z; the ST map ST.X, ST.Y (s and t, for an
// ST-map node's UV channels); the height height.H. The render writes them in
// place, channel after channel per pixel, as the file takes them.
#pragma once

#include "cli/render_request.h"
#include "io/image_writer.h"
#include "render/surface_passes.h"

namespace vox::cli {

// The layers of the passes asked for in a frame of width x height, all values
// 0; without_colour when only the passes were asked for.
io::FloatLayers PassLayers(const RequestedPasses& passes, A_long width, A_long height);

// Where the render writes each pass of `layers` (which PassLayers made).
PassChannels ChannelsOf(io::FloatLayers& layers);

}  // namespace vox::cli
