// Writing image files: encoded in memory in strips, checked, then put in place whole.
#include "io/image_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Imath/half.h>
#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/filesystem.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <type_traits>

#include "image/parallel_rows.h"
#include "io/downsample.h"
#include "io/codec_guards.h"
#include "io/file_errors.h"
#include "io/image_reader.h"
#include "text/printable.h"
#include "io/memory_budget.h"
#include "io/pixel_convert.h"
#include "io/whole_file.h"

namespace vox::io {
namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// Pairs an extension, in lower case and with its dot, with the encoder it selects.
struct OutputFormat {
  const char* extension;
  const char* name;  // OpenImageIO's
};
// Several extensions may share an encoder. The functions below compare the names here with
// literals such as "openexr" and "tiff", so a name changed here must change there too.
constexpr OutputFormat kOutputFormats[] = {{".png", "png"},   {".tif", "tiff"},
                                           {".tiff", "tiff"}, {".exr", "openexr"},
                                           {".jpg", "jpeg"},  {".jpeg", "jpeg"}};

// Goes by the extension alone, lower-cased first: "Shot.EXR" gives ".exr" and so the openexr
// entry. The pointer stays valid, since it points into the constant table; nullptr means an
// extension that is not listed.
const OutputFormat* FindOutputFormat(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  // tolower is undefined for negative values, which a plain char outside ASCII can have, hence the
  // cast through unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const OutputFormat& format : kOutputFormats) {
    if (extension == format.extension) return &format;
  }
  return nullptr;
}

// Memory that an encoder writes into; remembers a write it could not take,
// whatever the encoder reports.
class EncodedBytes : public OIIO::Filesystem::IOProxy {
 public:
  explicit EncodedBytes(std::uint64_t limit) : IOProxy("", Write), limit_(limit) {}
  const char* proxytype() const override { return "voxamere-memory"; }
  // Writes at the current position and moves it on by what was taken, so a refused write leaves
  // the position where it was. pwrite itself does not move it.
  std::size_t write(const void* buf, std::size_t size) override {
    const std::size_t n = pwrite(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
  }
  std::size_t pwrite(const void* buf, std::size_t size, int64_t offset) override {
    const std::size_t at = static_cast<std::size_t>(offset);
    // The limit is on the end of the write, not on its size: with a limit of 100, 10 bytes at 90
    // are taken and 11 are refused.
    if (at + size > limit_) {
      failed_ = true;
      return 0;
    }
    try {
      // The buffer only grows, so an encoder may go back and rewrite an earlier part of the file.
      // A write beyond the end fills the gap with zeros: 4 bytes at 20 after 10 bytes held make
      // 24, with bytes 10 to 19 zero.
      if (at + size > bytes_.size()) bytes_.resize(at + size);
      std::memcpy(bytes_.data() + at, buf, size);
      return size;
    } catch (const std::bad_alloc&) {
      // Nothing clears this flag, so EncodeImage still sees the lost write when the encoder goes
      // on and closes without an error.
      failed_ = true;
      return 0;
    }
  }
  std::size_t size() const override { return bytes_.size(); }

  bool failed() const { return failed_; }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::uint64_t limit_;
  std::vector<unsigned char> bytes_;
  bool failed_ = false;
};

// Attributes that describe how the input was stored rather than the picture,
// or that the writer decides itself.
bool EncodingDetail(const std::string& name) {
  // These are left out even when input and output share a format. A stale oiio:UnassociatedAlpha,
  // for one, would contradict the alpha that OutputHeader has settled on.
  static const char* const kNames[] = {"oiio:BitsPerSample",
                                       "oiio:UnassociatedAlpha",
                                       "oiio:subimages",
                                       "oiio:ioproxy",
                                       "tiff:PhotometricInterpretation",
                                       "tiff:PlanarConfiguration",
                                       "tiff:Compression",
                                       "planarconfig"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](const char* n) { return name == n; });
}

// A format's own attributes and the compression only mean something to it.
bool FormatSpecific(const std::string& name) {
  // Matched at the start of the name. OutputHeader asks this only when the formats differ, so a
  // TIFF written from a TIFF keeps its "tiff:" attributes, save those EncodingDetail names.
  static const char* const kPrefixes[] = {"tiff:", "openexr:", "png:", "jpeg:", "dpx:", "exr:"};
  if (name == "compression" || name == "CompressionQuality" || name == "Compression") return true;
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const char* p) { return name.rfind(p, 0) == 0; });
}

// A file in memory for encoders that need a real file: their writes through a
// proxy are not reliable in every version of the library.
class MemoryFile {
 public:
  // The file has no entry in any directory and its memory goes once the last descriptor closes.
  // MFD_CLOEXEC keeps the descriptor out of programs this process starts.
  MemoryFile() : fd_(::memfd_create("voxamere-encoding", MFD_CLOEXEC)) {
    if (fd_ < 0) throw FileError(std::string("cannot encode in memory: ") + FileCause(errno));
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Opening this path gives the encoder a descriptor of its own, so its closing the file leaves
  // fd_ usable for Take. The path means this file only within this process and while the object
  // lives.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // Reads the file from its start whatever the encoder did, since pread takes its offset as an
  // argument. Call it after the encoder has closed, or bytes it still buffers are missing. A
  // failure gives an empty vector.
  std::vector<unsigned char> Take() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // pread may return fewer bytes than asked for, so the loop goes on from where the last read
    // ended.
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      // Zero counts as failure too: a file shorter than fstat said would otherwise keep the loop
      // running without progress.
      if (n <= 0) return {};
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
};

// Why the part `in` is at does not decode, read a few rows at a time; empty
// when every strip decodes.
std::string StripFailure(OIIO::ImageInput& in, const std::string& path, int part, StopFlag stop) {
  // The header is that of the part `in` is at, so the caller must have moved to `part` first.
  const OIIO::ImageSpec& got = in.spec();
  const std::size_t row_bytes = got.scanline_bytes(true);
  // As many rows as fit in kStripBytes, from 1 to 256. A row larger than that gives a quotient of
  // 0, which becomes one row; the inner max keeps a row of no bytes from dividing by zero.
  const int strip =
      std::clamp<int>(static_cast<int>(kStripBytes / std::max<std::size_t>(row_bytes, 1)), 1, 256);
  std::vector<std::byte> rows(static_cast<std::size_t>(strip) * row_bytes);
  // Rows are numbered from the data window's top, not from 0. A window at y = -10 with 100 rows,
  // in strips of 64, is read as -10 to 54 and then 54 to 90, the end being exclusive.
  for (int y = got.y; y < got.y + got.height; y += strip) {
    StopIfAsked(stop, "checking " + path);
    const int end = std::min(y + strip, got.y + got.height);
    if (!in.read_native_scanlines(part, 0, y, end, 0, 0, got.nchannels, rows.data())) {
      return FirstLine(in.geterror());
    }
    // A JPEG decoder only warns of missing data.
    if (const std::string warning = in.geterror();
        !warning.empty() && std::strcmp(in.format_name(), "jpeg") == 0) {
      // For JPEG, a message after a strip that was read counts as damage. For other formats
      // geterror has already cleared the message, and the loop goes on.
      return FirstLine(warning);
    }
  }
  return "";
}

// Whether the encoded bytes decode again into the whole picture: the last word
// on every encoder, whatever it reported.
std::string DecodeFailure(const std::vector<unsigned char>& bytes, const std::string& path,
                          const OIIO::ImageSpec& image_spec, int part, StopFlag stop) {
  // The reader refers to `bytes` without copying them. It is declared before `in` so that it is
  // destroyed after it, as the decoder reads through it until it closes.
  OIIO::Filesystem::IOMemReader memory(bytes.data(), bytes.size());
  // The path serves to choose the decoder; the data come from the proxy, so a file already at that
  // path is not what gets checked.
  auto in = OIIO::ImageInput::open(path, nullptr, &memory);
  if (!in) return FirstLine(OIIO::geterror());
  // Drops whatever opening noted, which StripFailure would otherwise take for a fault of the first
  // JPEG strip.
  in->geterror();
  if (!in->seek_subimage(part, 0)) return "the encoded file lost a part";
  const OIIO::ImageSpec& got = in->spec();
  // The channel type is not compared, because an encoder may store another one: TIFF widens half
  // to float.
  if (got.width != image_spec.width || got.height != image_spec.height ||
      got.nchannels != image_spec.nchannels) {
    return "the encoded file does not read back as written";
  }
  return StripFailure(*in, path, part, stop);
}

// The type an OpenEXR output carries a channel in: its own where OpenEXR holds
// it, else float (the library's conversion, as the colour channels have it).
TypeDesc CarriedType(TypeDesc stored) {
  // Half, float and 32-bit unsigned channels keep their type; an 8-bit or 16-bit integer channel
  // becomes float.
  return stored == TypeDesc::HALF || stored == TypeDesc::FLOAT || stored == TypeDesc::UINT32
             ? stored
             : TypeDesc::FLOAT;
}

// The carried channels of `file` in ImageFile::others and in an output pixel.
struct CarriedChannel {
  std::size_t from = 0;  // within a pixel of ImageFile::others
  std::size_t to = 0;    // after the colour of an output pixel
  TypeDesc stored;
  TypeDesc written;
};

// Offsets follow the order of layout.others, packed without gaps. A UINT8 channel followed by a
// HALF one has `from` 0 and 1 but `to` 0 and 4, as the first is widened to float: 3 bytes stored,
// 6 written. OutputHeader must list the channels in this same order.
std::vector<CarriedChannel> CarriedChannels(const ImageFile& file) {
  std::vector<CarriedChannel> channels;
  std::size_t from = 0;
  std::size_t to = 0;
  for (const int c : file.layout.others) {
    const TypeDesc stored = file.header.channelformat(c);
    channels.push_back({from, to, stored, CarriedType(stored)});
    from += stored.size();
    to += CarriedType(stored).size();
  }
  return channels;
}

// The parts of a multi-part input an OpenEXR output carries as stored, around
// the rendered one; opened only when there are others.
class OtherParts {
 public:
  OtherParts(const ImageFile* like, const char* format) {
    // Without parts to carry, source_ stays null: Headers then gives the one header and rendered()
    // is 0, so EncodeImage runs the same loop in either case.
    if (like == nullptr || like->parts.size() < 2 || std::strcmp(format, "openexr") != 0) return;
    // The input is opened again from its path, so it must still be there when the output is
    // written.
    source_ = OIIO::ImageInput::open(like->source);
    if (!source_) {
      throw FileError("cannot carry the other parts of " + like->source + ": " +
                      FirstLine(OIIO::geterror()));
    }
    rendered_ = like->part;
    source_path_ = like->source;
  }
  // Every part's header, the rendered one's being `rendered`.
  std::vector<OIIO::ImageSpec> Headers(const OIIO::ImageSpec& rendered) {
    if (!source_) return {rendered};
    std::vector<OIIO::ImageSpec> headers;
    // The parts are counted by seeking until it fails. The rendered part keeps its place: for
    // three parts with part 1 rendered, the list is the input's header 0, `rendered`, the input's
    // header 2.
    for (int part = 0; source_->seek_subimage(part, 0); ++part) {
      if (part == rendered_) {
        headers.push_back(rendered);
        continue;
      }
      // The library writes a multi-part file whole only when no part is tiled
      // (a tiled part beside a scanline one fails or crashes it): the other
      // parts keep their pixels and channels, in scanlines.
      OIIO::ImageSpec header = source_->spec();
      header.tile_width = header.tile_height = header.tile_depth = 0;
      headers.push_back(header);
    }
    return headers;
  }
  bool any() const { return source_ != nullptr; }
  int rendered() const { return rendered_; }
  // Copies the pixels of another part as stored; false when the encoder fails.
  bool Copy(int part, OIIO::ImageOutput& out) {
    // Seeks for itself, so it does not matter that Headers left source_ past the last part. Needs
    // any() to be true. Damage in the input throws, while false is kept for the encoder, whose
    // error the caller reads from `out`.
    if (!source_->seek_subimage(part, 0)) RefuseDamaged(part);
    const OIIO::ImageSpec& header = source_->spec();
    // Deep pixels hold a varying number of samples each, so they cannot pass through the flat
    // buffer below.
    if (header.deep) {
      OIIO::DeepData deep;
      if (!source_->read_native_deep_image(part, 0, deep)) RefuseDamaged(part);
      return out.write_deep_image(deep);
    }
    // The size with each channel in its own type. TypeDesc::UNKNOWN in the read and the write
    // means that same layout, so no value is converted on the way. The part is held whole, not in
    // strips.
    std::vector<std::byte> pixels(header.image_bytes(true));
    if (!source_->read_image(part, 0, 0, header.nchannels, TypeDesc::UNKNOWN, pixels.data())) {
      RefuseDamaged(part);
    }
    return out.write_image(TypeDesc::UNKNOWN, pixels.data());
  }

 private:
  [[noreturn]] void RefuseDamaged(int part) {
    throw FileError("cannot carry part " + std::to_string(part) + " of " + source_path_ + ": " +
                    FirstLine(source_->geterror()) + "; the file may be damaged");
  }

  std::unique_ptr<OIIO::ImageInput> source_;
  std::string source_path_;
  int rendered_ = 0;
};

// Tells whether a failed write stopped at the process's limit on file size. Writing halts exactly
// at the limit, so a size equal to it counts: 1000 bytes under a limit of 1000 gives true. No
// limit, or one that cannot be asked for, gives false.
bool AtFileSizeLimit(std::size_t size) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size >= limit.rlim_cur;
}

// The colour type of an output: the floats asked for, the input's own floats
// for the same format, half in OpenEXR (as compositors write it), floats of a
// float render where the format has them, else integers of the render's depth.
TypeDesc OutputColourType(const std::string& format, const ImageFile* like, image::Depth depth,
                          std::optional<bool> half) {
  // The order of these tests decides. JPEG comes first, so that no request for floats reaches it.
  if (format == "jpeg") return TypeDesc::UINT8;
  const bool holds_float = format == "openexr" || format == "tiff";
  // An empty `half` means no preference, while false asks for full float. Formats without floats
  // ignore it.
  if (half && holds_float) return *half ? TypeDesc::HALF : TypeDesc::FLOAT;
  // Needs the same format on both sides: a float EXR gives a float EXR, but a float TIFF written
  // as EXR falls through to half. Doubles come down to float, the widest type EncodeStrips has.
  if (like != nullptr && like->format == format && IsFloat(like->colour_type)) {
    return like->colour_type.basetype == TypeDesc::DOUBLE ? TypeDesc::FLOAT : like->colour_type;
  }
  if (format == "openexr") return TypeDesc::HALF;
  if (depth == image::Depth::kFloat && holds_float) return TypeDesc::FLOAT;
  // A float render reaches this line when the format holds no floats, as with PNG, and gets 16
  // bits.
  return depth == image::Depth::k8 ? TypeDesc::UINT8 : TypeDesc::UINT16;
}

// The output's header: the input's windows and attributes where the format
// holds them, the colour channels, and the carried ones.
OIIO::ImageSpec OutputHeader(A_long width, A_long height, const OIIO::ImageOutput& out,
                             TypeDesc colour_type, bool with_alpha, bool straight,
                             const ImageFile* like, bool carry_others,
                             const std::string& colour_space, const FloatLayers* layers) {
  const bool with_colour = layers == nullptr || !layers->without_colour;
  const int colour_channels = with_colour ? (with_alpha ? 4 : 3) : 0;
  const int others = carry_others ? static_cast<int>(like->layout.others.size()) : 0;
  const int layer_channels = layers != nullptr ? static_cast<int>(layers->names.size()) : 0;
  // The channel count is fixed here and the names are added below, so the two must agree: RGBA
  // with 2 carried channels and 3 layers makes 9 of each.
  OIIO::ImageSpec image_spec(width, height, colour_channels + others + layer_channels, colour_type);
  const std::string layer = like != nullptr ? like->layout.layer : "";
  // The constructor fills in default names, which would stand before the ones added here.
  image_spec.channelnames.clear();
  if (with_colour) image_spec.channelnames = {layer + "R", layer + "G", layer + "B"};
  // The constructor may have marked an alpha channel from the count alone; one is marked again
  // below if the colour really has it.
  image_spec.alpha_channel = -1;
  if (with_colour && with_alpha) {
    // The input's own name for its alpha is kept, so the output's channel matches the one it
    // replaces.
    const bool named = like != nullptr && like->layout.alpha >= 0;
    image_spec.channelnames.push_back(
        named ? std::string(like->header.channel_name(like->layout.alpha)) : layer + "A");
    image_spec.alpha_channel = 3;
  }
  // Tells the encoder that the colour is not multiplied by alpha, so that it does not divide by
  // alpha itself. EncodeStrips gets the same flag, which keeps pixels and header in step.
  if (straight) image_spec.attribute("oiio:UnassociatedAlpha", 1);
  // Set before the input's attributes, which then leave it alone.
  if (!colour_space.empty()) {
    image_spec.attribute("oiio:ColorSpace", colour_space);
    if (std::strcmp(out.format_name(), "openexr") == 0) {
      image_spec.attribute(kExrColourSpace, colour_space);
    }
  }
  // Every channel's format, when they are not all the colour's.
  const auto add_layers = [&] {
    // Must run after the carried channels are added, because EncodeStrips puts the layers last in
    // a pixel.
    if (layer_channels == 0) return;
    // An empty list means that every channel has the colour type, so it is spelled out before a
    // float joins it. Half RGBA with one half channel carried arrives here empty, becomes five
    // HALF entries, and then gains a FLOAT for each layer.
    if (image_spec.channelformats.empty()) {
      image_spec.channelformats.assign(image_spec.channelnames.size(), colour_type);
    }
    for (const std::string& name : layers->names) {
      image_spec.channelnames.push_back(name);
      image_spec.channelformats.push_back(TypeDesc::FLOAT);
    }
    const bool uniform =
        std::all_of(image_spec.channelformats.begin(), image_spec.channelformats.end(),
                    [&](TypeDesc t) { return t == colour_type; });
    if (uniform) image_spec.channelformats.clear();
  };
  if (like == nullptr) {
    add_layers();
    return image_spec;
  }

  const OIIO::ImageSpec& in = like->header;
  const int nx = like->downsample_x;
  const int ny = like->downsample_y;
  // A format that holds an origin but no negative one gets it only when both coordinates are zero
  // or more. Otherwise the picture stays at 0, 0, where the constructor put it.
  const bool origin =
      out.supports("origin") && (out.supports("negativeorigin") || (in.x >= 0 && in.y >= 0));
  if (origin) {
    image_spec.x = ReducedOrigin(in.x, nx);
    image_spec.y = ReducedOrigin(in.y, ny);
  }
  if (out.supports("displaywindow")) {
    image_spec.full_x = ReducedOrigin(in.full_x, nx);
    image_spec.full_y = ReducedOrigin(in.full_y, ny);
    image_spec.full_width = Reduced(in.full_width, nx);
    image_spec.full_height = Reduced(in.full_height, ny);
  } else {
    // Without a display window in the format, the full window is made equal to the pixels', so
    // that the picture does not pass for a crop.
    image_spec.full_x = image_spec.x;
    image_spec.full_y = image_spec.y;
    image_spec.full_width = image_spec.width;
    image_spec.full_height = image_spec.height;
  }
  const bool same_format = like->format == out.format_name();
  for (const OIIO::ParamValue& attribute : in.extra_attribs) {
    const std::string name = attribute.name().string();
    if (EncodingDetail(name) || (!same_format && FormatSpecific(name))) continue;
    // What was set above wins, such as the output's colour space over the input's.
    if (image_spec.extra_attribs.contains(name)) continue;
    image_spec.attribute(name, attribute.type(), attribute.data());
  }
  if (carry_others) {
    // Starts from the colour channels alone and adds one format with each name, in the order
    // CarriedChannels lays out the bytes.
    image_spec.channelformats.assign(static_cast<std::size_t>(colour_channels), colour_type);
    for (const int c : like->layout.others) {
      image_spec.channelnames.push_back(in.channel_name(c));
      image_spec.channelformats.push_back(CarriedType(in.channelformat(c)));
    }
    const bool uniform =
        std::all_of(image_spec.channelformats.begin(), image_spec.channelformats.end(),
                    [&](TypeDesc t) { return t == colour_type; });
    if (uniform) image_spec.channelformats.clear();
  }
  add_layers();
  return image_spec;
}

// How a render goes into an output file: its encoder and header, and what
// the strips hold.
struct OutputPlan {
  // Created but not yet opened, which is enough to ask what it supports; no file exists because of
  // a plan.
  std::unique_ptr<OIIO::ImageOutput> out;
  bool with_alpha = false;
  // True only together with with_alpha.
  bool straight = false;
  // The type of the colour channels. Carried channels and layers have their own, in
  // header.channelformats.
  TypeDesc type;
  bool carry_others = false;
  OIIO::ImageSpec header;
};

// others_at_hand: whether `like` holds its other channels at the render's
// size, as a file read to render does.
OutputPlan PlanOutput(const OutputFormat& format, const std::string& path, A_long width,
                      A_long height, const ImageFile* like, image::Depth depth,
                      const OutputColour& colour, const FloatLayers* layers, bool others_at_hand) {
  // Both EncodeImage and OutputFileHeader plan here, so that the header foretold and the header
  // written follow the same rules.
  OutputPlan plan;
  plan.out = OIIO::ImageOutput::create(format.name);
  if (!plan.out) throw FileError("cannot write " + path + ": " + FirstLine(OIIO::geterror()));
  // The encoder decides, not the render: a format without alpha gets three channels.
  plan.with_alpha = plan.out->supports("alpha") != 0;
  plan.straight = plan.with_alpha && StoresStraightAlpha(format.name);
  plan.type = OutputColourType(format.name, like, depth, colour.half);
  // others_at_hand keeps EncodeStrips from reading pixels that `like` does not hold, as when it
  // has only a header or is of another size. Layers written without the colour leave the carried
  // channels out as well.
  plan.carry_others = like != nullptr && !like->layout.others.empty() &&
                      (layers == nullptr || !layers->without_colour) &&
                      std::strcmp(format.name, "openexr") == 0 && others_at_hand;
  plan.header = OutputHeader(width, height, *plan.out, plan.type, plan.with_alpha, plan.straight,
                             like, plan.carry_others, colour.space, layers);
  return plan;
}

const OutputFormat& KnownOutputFormat(const std::string& path) {
  const OutputFormat* format = FindOutputFormat(path);
  if (format == nullptr) {
    throw FileError("cannot write " + path + ": end the name in " + OutputFormats());
  }
  return *format;
}

// Encodes strip after strip, converting on every core, into `out`; false
// when the encoder fails or `stop` is set.
template <typename T, typename Pixel>
bool EncodeStrips(OIIO::ImageOutput& out, const OIIO::ImageSpec& image_spec,
                  const image::HostImage& image, bool with_alpha, bool straight,
                  const ImageFile* carried, const FloatLayers* layers, StopFlag stop) {
  const A_long width = image.width();
  const bool with_colour = layers == nullptr || !layers->without_colour;
  // A pixel in the buffer is the colour, then the carried channels, then the layers, without gaps.
  // Half RGBA (8 bytes), one carried float (4) and two layers (8) make 20 bytes, with the layers
  // starting at byte 12.
  const std::size_t colour_bytes = with_colour ? sizeof(T) * (with_alpha ? 4 : 3) : 0;
  const std::vector<CarriedChannel> channels =
      carried != nullptr ? CarriedChannels(*carried) : std::vector<CarriedChannel>{};
  const std::size_t stored_bytes = carried != nullptr ? carried->other_bytes : 0;
  // The channels are packed in order, so the end of the last one is the size of them all.
  const std::size_t other_bytes =
      channels.empty() ? 0 : channels.back().to + channels.back().written.size();
  // When no carried channel changes type, the stored and written layouts are the same, and one
  // copy per pixel moves them all.
  const bool as_stored = std::all_of(channels.begin(), channels.end(),
                                     [](const CarriedChannel& c) { return c.stored == c.written; });
  const std::size_t layer_bytes = layers != nullptr ? sizeof(float) * layers->names.size() : 0;
  const std::size_t pixel_bytes = colour_bytes + other_bytes + layer_bytes;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * pixel_bytes;
  const A_long strip = std::clamp<A_long>(static_cast<A_long>(kStripBytes / row_bytes), 1, 256);
  const double full = FullOf(TypeOf<T>());
  std::vector<std::byte> buffer(static_cast<std::size_t>(strip) * row_bytes);
  for (A_long y0 = 0; y0 < image.height(); y0 += strip) {
    // False here is no encoder error: EncodeImage closes the encoder and then asks `stop` again
    // before it looks for a failure.
    if (StopAsked(stop)) return false;
    // The last strip may be shorter: 100 rows in strips of 64 go as 64 and 36.
    const A_long rows = std::min<A_long>(strip, image.height() - y0);
    // Each row fills its own stretch of the buffer, so the threads need no lock. The strip has to
    // be complete before write_scanlines below reads it, and the next strip reuses the buffer.
    image::ParallelRows(0, rows, 0, [&](A_long r) {
      std::byte* row = buffer.data() + static_cast<std::size_t>(r) * row_bytes;
      if (with_colour) {
        HostToRow<T>(HostRow<Pixel>(image, y0 + r), width, with_alpha, straight, full, row,
                     pixel_bytes);
      }
      // Counted over the whole picture, not the strip, since the carried channels and the layers
      // are stored for the full image. The cast comes before the product so that it is worked out
      // in size_t.
      const std::size_t pixel = static_cast<std::size_t>(y0 + r) * width;
      if (other_bytes != 0 && as_stored) {
        const std::byte* others = carried->others.data() + pixel * stored_bytes;
        for (A_long x = 0; x < width; ++x) {
          std::memcpy(row + x * pixel_bytes + colour_bytes, others + x * stored_bytes, other_bytes);
        }
      } else if (other_bytes != 0) {
        const std::byte* others = carried->others.data() + pixel * stored_bytes;
        for (const CarriedChannel& c : channels) {
          // Converts one channel along the whole row, treated as an image one row high. The
          // strides step from pixel to pixel on each side: stored_bytes in the input's layout,
          // pixel_bytes in the output's.
          OIIO::convert_image(
              1, width, 1, 1, others + c.from, c.stored, static_cast<OIIO::stride_t>(stored_bytes),
              OIIO::AutoStride, OIIO::AutoStride, row + colour_bytes + c.to, c.written,
              static_cast<OIIO::stride_t>(pixel_bytes), OIIO::AutoStride, OIIO::AutoStride);
        }
      }
      if (layer_bytes != 0) {
        const auto* values =
            reinterpret_cast<const std::byte*>(layers->values.data()) + pixel * layer_bytes;
        for (A_long x = 0; x < width; ++x) {
          std::memcpy(row + x * pixel_bytes + colour_bytes + other_bytes, values + x * layer_bytes,
                      layer_bytes);
        }
      }
    });
    // Rows are numbered from the header's data window. TypeDesc::UNKNOWN says that the buffer
    // already has the header's own channel types, so its order and sizes must match OutputHeader
    // exactly.
    if (!out.write_scanlines(image_spec.y + y0, image_spec.y + y0 + rows, 0, TypeDesc::UNKNOWN,
                             buffer.data())) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Wording for messages, written out by hand: a format added to kOutputFormats needs adding here
// too.
std::string OutputFormats() {
  return ".png, .tif, .exr or .jpg";
}

// Judges the name alone and opens nothing, so it can be called before there is a picture to write.
void CheckOutputFormat(const std::string& path) {
  if (FindOutputFormat(path) == nullptr) {
    throw FileError("cannot write " + path + ": end the name in " + OutputFormats() +
                    " (the formats the renderer writes)");
  }
}

std::string OutputFormatOf(const std::string& path) {
  const OutputFormat* format = FindOutputFormat(path);
  return format != nullptr ? format->name : "";
}

bool KeepsOtherChannels(const std::string& path) {
  const OutputFormat* format = FindOutputFormat(path);
  return format != nullptr && std::strcmp(format->name, "openexr") == 0;
}

// Empty when nothing is lost: a single-part input, or an OpenEXR output. For a three-part input
// written as PNG the message names the rendered part and counts 2 others. input.part must be an
// index into input.parts.
std::string DroppedParts(const ImageFile& input, const std::string& path) {
  if (input.parts.size() < 2 || KeepsOtherChannels(path)) return "";
  return path + " holds part " + text::Quoted(input.parts[input.part]) + " of " + input.source +
         " alone; its " + std::to_string(input.parts.size() - 1) +
         " other parts are dropped (an .exr output keeps them)";
}

// Asks the same function that PlanOutput uses, so the answer matches what is written for the same
// arguments. An unknown extension gives false.
bool WritesFloat(const std::string& path, const ImageFile* like, image::Depth depth,
                 std::optional<bool> half) {
  const OutputFormat* format = FindOutputFormat(path);
  return format != nullptr && IsFloat(OutputColourType(format->name, like, depth, half));
}

// Plans the header, encodes every part into memory, closes the encoder, and returns the bytes once
// they have decoded again. A failure throws FileError; putting the bytes at `path` is left to the
// caller.
std::vector<unsigned char> EncodeImage(const image::HostImage& image, const std::string& path,
                                       const ImageFile* like, std::uint64_t byte_limit,
                                       const OutputColour& colour, int png_level,
                                       const FloatLayers* layers, StopFlag stop) {
  const OutputFormat* format = &KnownOutputFormat(path);
  if (layers != nullptr && std::strcmp(format->name, "openexr") != 0) {
    throw FileError("cannot write " + path + ": layers beside the picture need an .exr file");
  }
  // EncodeStrips copies the layers without checking bounds, so their count has to be exact: a 4 by
  // 3 picture with two layers needs 24 floats.
  if (layers != nullptr && layers->values.size() != static_cast<std::size_t>(image.width()) *
                                                        image.height() * layers->names.size()) {
    throw FileError("cannot write " + path + ": the layers are not the picture's size");
  }
  // The last argument compares the bytes `like` holds with what this picture needs: 100 by 50
  // pixels with 6 bytes of other channels take 30000. Any other size means that the channels are
  // not carried.
  OutputPlan plan =
      PlanOutput(*format, path, image.width(), image.height(), like, image.depth(), colour, layers,
                 like != nullptr && like->others.size() == static_cast<std::size_t>(image.width()) *
                                                               image.height() * like->other_bytes);
  const std::unique_ptr<OIIO::ImageOutput>& out = plan.out;
  const bool with_alpha = plan.with_alpha;
  const bool straight = plan.straight;
  const TypeDesc type = plan.type;
  const bool carry_others = plan.carry_others;
  OIIO::ImageSpec& image_spec = plan.header;
  if (std::strcmp(format->name, "png") == 0) {
    // Set after the plan, so it replaces a level copied from a PNG input. The clamp keeps it in
    // zlib's range.
    image_spec.attribute("png:compressionLevel", std::clamp(png_level, 0, 9));
  }

  // Opened before any encoding, so an input that can no longer be read ends the call here.
  OtherParts other_parts(like, format->name);
  // TIFF and multi-part OpenEXR go through a file in memory, everything else
  // through the proxy.
  const bool through_file = std::strcmp(format->name, "tiff") == 0 || other_parts.any();
  EncodedBytes encoded(byte_limit);
  std::optional<MemoryFile> memory_file;
  if (through_file) memory_file.emplace();
  bool ok = false;
  int rendered_part = 0;
  {
    const SilencedStderr quiet;
    const ExitNotice notice(path);
    // Null makes EncodeStrips leave the carried channels out, in agreement with the header.
    const ImageFile* carried = carry_others ? like : nullptr;
    // All headers are gathered first because a multi-part file is opened with the whole list at
    // once.
    const std::vector<OIIO::ImageSpec> headers = other_parts.Headers(image_spec);
    rendered_part = other_parts.rendered();
    // The proxy has to be in place before open, which may already write. `path` then serves as a
    // name only.
    if (!through_file) out->set_ioproxy(&encoded);
    const std::string target = through_file ? memory_file->path() : path;
    const auto encode = [&] {
      // Two choices meet here: WithPixelType picks the render's pixel type and the tests pick the
      // output's. Float is what remains after the other three that OutputColourType can give.
      return WithPixelType(image.depth(), [&]<typename Pixel>() {
        if (type == TypeDesc::UINT8) {
          return EncodeStrips<std::uint8_t, Pixel>(*out, image_spec, image, with_alpha, straight,
                                                   carried, layers, stop);
        }
        if (type == TypeDesc::UINT16) {
          return EncodeStrips<std::uint16_t, Pixel>(*out, image_spec, image, with_alpha, straight,
                                                    carried, layers, stop);
        }
        if (type == TypeDesc::HALF) {
          return EncodeStrips<Imath::half, Pixel>(*out, image_spec, image, with_alpha, straight,
                                                  carried, layers, stop);
        }
        return EncodeStrips<float, Pixel>(*out, image_spec, image, with_alpha, straight, carried,
                                          layers, stop);
      });
    };
    const int parts = static_cast<int>(headers.size());
    ok = out->open(target, parts, headers.data());
    // Part 0 is already open and later ones are appended in header order. With three parts and
    // part 1 rendered, this copies 0, encodes, then copies 2. The first failure ends the loop.
    for (int part = 0; part < parts && ok; ++part) {
      ok = (part == 0 || out->open(target, headers[part], OIIO::ImageOutput::AppendSubimage)) &&
           (part == rendered_part ? encode() : other_parts.Copy(part, *out));
    }
    // close() stands first so that it runs even after a failure. Encoders may write their last
    // bytes there, so its own failure counts as well.
    ok = out->close() && ok;
  }
  // The encoder is closed by now, whatever it made of the strips it had.
  StopIfAsked(stop, "writing " + path);
  // Taken after the close, when the file or the buffer is complete.
  std::vector<unsigned char> bytes =
      through_file ? memory_file->Take() : std::move(encoded.bytes());
  std::string failure;
  // Tested before `ok`, since an encoder may report success after a refused write. The file in
  // memory has no limit while it is written, so its size is compared here.
  if (encoded.failed() || bytes.size() > byte_limit) {
    failure = "out of memory while encoding";
  } else if (!ok && AtFileSizeLimit(bytes.size())) {
    // The encoder's own message may not name the cause, so the limit is reported in its place.
    failure = FileCause(EFBIG);
  } else if (!ok) {
    failure = "the encoder failed: " + FirstLine(out->geterror());
  } else {
    const SilencedStderr quiet;
    // Reached only when the encoder reported success. Other parts may stand before the rendered
    // one, so its index is passed along.
    failure = DecodeFailure(bytes, path, image_spec, rendered_part, stop);
    if (!failure.empty()) failure = "the encoder wrote a file that does not read back: " + failure;
  }
  if (!failure.empty()) throw FileError("cannot write " + path + ": " + failure);
  return bytes;
}

// Plans as EncodeImage does but encodes nothing. others_at_hand is given as true, so `like` may
// come without its pixels and the header still lists the channels that would be carried.
OIIO::ImageSpec OutputFileHeader(const std::string& path, A_long width, A_long height,
                                 const ImageFile& like, image::Depth depth,
                                 const OutputColour& colour, const FloatLayers* layers) {
  const OutputFormat& format = KnownOutputFormat(path);
  OIIO::ImageSpec header =
      PlanOutput(format, path, width, height, &like, depth, colour, layers, true).header;
  // The TIFF encoder stores half floats widened to float.
  if (std::strcmp(format.name, "tiff") == 0) {
    const auto widened = [](TypeDesc type) {
      return type == TypeDesc::HALF ? TypeDesc(TypeDesc::FLOAT) : type;
    };
    // Both the common type and the per-channel ones are changed, as either may say half.
    header.format = widened(header.format);
    for (TypeDesc& type : header.channelformats) type = widened(type);
  }
  return header;
}

// Gives the header of a part that decodes to its last row. A missing, refused or damaged file
// gives nullopt, as the guards' FileError is caught below.
std::optional<DecodedHeader> ReadsWhole(const std::string& path, int part, StopFlag stop) {
  try {
    // Has to come before the open, because the decoder already parses the file's headers there.
    CheckBeforeOpening(path);
    const SilencedStderr quiet;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
      OIIO::geterror();  // not left for a later read to report
      return std::nullopt;
    }
    in->geterror();  // what opening noted is not damage
    // Deep parts are turned away as well: StripFailure reads plain scanlines, which they do not
    // have.
    if (!in->seek_subimage(part, 0) || in->spec().deep) return std::nullopt;
    CheckBeforeDecoding(*in, path);
    if (!StripFailure(*in, path, part, stop).empty()) return std::nullopt;
    return DecodedHeader{in->format_name(), in->spec()};
  } catch (const FileError&) {
    return std::nullopt;
  }
}

void WriteImage(const image::HostImage& image, const std::string& path, const ImageFile* like,
                const OutputColour& colour, int png_level) {
  // The memory free at this moment is the limit for the encoded file.
  const std::vector<unsigned char> bytes =
      EncodeImage(image, path, like, AvailableMemory(), colour, png_level);
  // Reached only when encoding and the read-back have succeeded; after a failure, whatever was at
  // `path` is still there.
  WriteWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace vox::io
