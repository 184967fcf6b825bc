#include "cli/frame_layers.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "image/parallel_rows.h"
#include "io/downsample.h"
#include "io/file_errors.h"
#include "io/image_writer.h"
#include "io/memory_budget.h"

namespace vox::cli {

FrameLayers ReadLayers(const std::string& input_path, const std::string& drop_path,
                       const std::string& drop_layer, const io::ReadOptions& options,
                       const io::ColorPlan& plan, ImageCache& inputs, ImageCache& drops,
                       const ConversionRun& converting) {
  // An input that shapes its own surface does so as read, whatever its
  // colour becomes; the copy is kept under the input's name, where the input
  // is kept.
  const bool own_drop = drop_path.empty() && plan.ShapesFromACopy();
  const std::string drop_key = own_drop ? input_path : drop_path;
  FrameLayers layers{inputs.Find(input_path), drop_key.empty() ? nullptr : drops.Find(drop_key)};
  if (own_drop && layers.drop == nullptr) layers.input = nullptr;
  const bool need_drop = !drop_path.empty() && layers.drop == nullptr;
  if (layers.input != nullptr && !need_drop) return layers;

  std::optional<io::ImageReader> input_reader;
  image::Depth depth = layers.input != nullptr ? layers.input->pixels.depth()
                                               : options.depth.value_or(image::Depth::k8);
  if (layers.input == nullptr) {
    input_reader.emplace(input_path, options);
    depth = input_reader->depth();
  }
  std::optional<io::ImageReader> drop_reader;
  if (need_drop) {
    io::ReadOptions drop_options = options;
    drop_options.layer = drop_layer;
    drop_options.layer_option = "--drop-layer";
    drop_options.part.clear();
    drop_options.keep_other_channels = false;
    drop_options.depth = depth;
    drop_reader.emplace(drop_path, drop_options);
  }
  const std::uint64_t input_bytes =
      input_reader ? input_reader->bytes()
                   : layers.input->pixels.rowbytes() *
                         static_cast<std::uint64_t>(layers.input->pixels.height());
  // The input, the drop layer, the output, the effect's own buffers and the
  // encoded file, at most about the output's size; and the input's copy as
  // read, when it shapes its own surface and is kept for later frames (a
  // frame's own copy goes before the output takes memory).
  const bool copy_kept = own_drop && inputs.keeps();
  io::RefuseBeyondMemory(
      input_bytes * (copy_kept ? 5 : 4) + (drop_reader ? drop_reader->bytes() : 0),
      "rendering " + input_path);

  std::optional<io::ImageFile> read[2];
  std::exception_ptr failure[2];
  io::ImageReader* readers[2] = {input_reader ? &*input_reader : nullptr,
                                 drop_reader ? &*drop_reader : nullptr};
  image::ParallelRows(0, 2, 0, [&](A_long i) {
    if (readers[i] == nullptr) return;
    try {
      read[i] = readers[i]->Read();
    } catch (...) {
      failure[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failure) {
    if (e) std::rethrow_exception(e);
  }
  // Converted before they are kept, so that a failed conversion is not reused.
  if (read[0] && own_drop) {
    read[1].emplace();
    read[1]->pixels = read[0]->pixels.Clone();
    read[1]->header = read[0]->header;
    read[1]->colour_type = read[0]->colour_type;
  }
  const auto convert = [&] {
    if (read[0]) plan.ToWorkingSpace(*read[0]);
    if (read[1]) plan.ToDropSpace(*read[1]);
  };
  if (converting) {
    converting(convert);
  } else {
    convert();
  }
  if (read[0]) layers.input = inputs.Keep(input_path, std::move(*read[0]));
  if (read[1]) {
    layers.drop_is_own_copy = own_drop && !inputs.keeps();
    layers.drop = layers.drop_is_own_copy ? std::make_shared<io::ImageFile>(std::move(*read[1]))
                                          : drops.Keep(drop_key, std::move(*read[1]));
  }
  return layers;
}

namespace {

// Each channel with its type, by name where the format keeps names (an
// OpenEXR file lists them in an order of its own), else by place.
std::map<std::string, OIIO::TypeDesc> ChannelTypes(const OIIO::ImageSpec& header, bool names_kept) {
  std::map<std::string, OIIO::TypeDesc> types;
  for (int c = 0; c < header.nchannels; ++c) {
    types[names_kept ? std::string(header.channel_name(c)) : std::to_string(c)] =
        header.channelformat(c);
  }
  return types;
}

}  // namespace

bool OutputIsComplete(const std::string& path, const std::string& input,
                      const io::ReadOptions& options, const io::OutputColour& colour,
                      const io::FloatLayers* passes) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return false;
  // A whole output whose input has gone since (a farm's moved plates) is done.
  std::optional<io::ImageReader> reader;
  std::optional<io::ImageFile> like;  // the input, as the render would write like it
  if (std::filesystem::exists(input, error)) {
    reader.emplace(input, options);
    like = reader->WithoutPixels();
  }
  const bool names_kept = io::KeepsOtherChannels(path);
  OIIO::ImageSpec existing;
  if (passes != nullptr && passes->without_colour) {
    // Passes alone hold no colour for a read to choose: the part the render
    // writes is decoded strip by strip instead.
    std::optional<io::DecodedHeader> whole =
        io::ReadsWhole(path, like ? like->part : 0, options.stop);
    // A foreign file under the output's name is not a finished frame.
    if (!whole || whole->format != io::OutputFormatOf(path)) return false;
    existing = std::move(whole->header);
  } else {
    // The output as written: its layer and part only where its format keeps them.
    io::ReadOptions as_written;
    as_written.stop = options.stop;  // stops like any read
    if (names_kept) {
      as_written.layer = options.layer;
      as_written.part = options.part;
    }
    std::optional<io::ImageFile> read;
    try {
      read = io::ReadImage(path, as_written);
    } catch (const io::FileError&) {
      return false;
    }
    if (read->format != io::OutputFormatOf(path)) return false;
    existing = std::move(read->header);
  }
  if (!reader) return true;
  const OIIO::ImageSpec& header = reader->header();
  const A_long width = io::Reduced(header.width, options.downsample_x);
  const A_long height = io::Reduced(header.height, options.downsample_y);
  if (existing.width != width || existing.height != height) return false;
  const OIIO::ImageSpec written =
      io::OutputFileHeader(path, width, height, *like, reader->depth(), colour, passes);
  return ChannelTypes(existing, names_kept) == ChannelTypes(written, names_kept);
}

}  // namespace vox::cli
