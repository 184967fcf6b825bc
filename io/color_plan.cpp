/*
 * Picks the colour space of each layer and output, and converts pixels between them through one
 * shared ColorSpaces. The constructor replaces requested names by resolved ones; after that an
 * input goes from its stored space to the working space, and a render from there to the output
 * space. The configuration may be loaded late, inside const methods, so its use after construction
 * is guarded by converting_, while checking_ guards only the set of ways already found good.
 */
#include "io/color_plan.h"

#include <cstdlib>
#include <tuple>
#include <utility>

#include "io/image_writer.h"

namespace vox::io {

ColorPlan::ColorPlan(const ColourRequest& request) : request_(request) {
  const char* environment = std::getenv("OCIO");
  // With nothing asked for, spaces_ stays null and no configuration is read here. An OCIO variable
  // set to an empty string counts as unset.
  if (request.input_space.empty() && request.working_space.empty() &&
      request.output_space.empty() && request.drop_space.empty() && request.ocio.empty() &&
      (environment == nullptr || *environment == '\0')) {
    return;
  }
  spaces_ = std::make_unique<ColorSpaces>(request.ocio);
  using Use = ColorSpaces::Use;
  // The pointers lead into request_, so the loop below overwrites each name with its resolved one.
  // The working space must convert both ways: inputs go into it and renders come out.
  const std::tuple<std::string*, const char*, Use> named[] = {
      {&request_.input_space, "--input-space", Use::kFrom},
      {&request_.working_space, "--working-space", Use::kBoth},
      {&request_.output_space, "--output-space", Use::kInto},
      {&request_.drop_space, "--drop-space", Use::kInto}};
  for (const auto& [name, option, use] : named) {
    if (!name->empty()) *name = spaces_->Resolve(*name, option, use);
  }
}

std::string ColorPlan::StoredIn(const ImageFile& file) const {
  return request_.input_space.empty() ? StoredSpace(ColourSpaceTag(file), HoldsFloat(file))
                                      : request_.input_space;
}

std::string ColorPlan::RenderedIn(const ImageFile& file) const {
  return request_.working_space.empty() ? StoredIn(file) : request_.working_space;
}

void ColorPlan::ToWorkingSpace(ImageFile& file) const {
  if (!request_.working_space.empty()) Convert(file.pixels, StoredIn(file), request_.working_space);
}

void ColorPlan::ToDropSpace(ImageFile& file) const {
  if (!request_.drop_space.empty()) {
    // The input space is not consulted here: it speaks for the picture, while the drop layer goes
    // by its own tag or its number type.
    Convert(file.pixels, StoredSpace(ColourSpaceTag(file), HoldsFloat(file)), request_.drop_space);
  }
}

bool ColorPlan::ShapesFromACopy() const {
  return !request_.working_space.empty() || !request_.drop_space.empty();
}

// As a compositor's writer: display-referred integers, scene-linear floats.
std::string ColorPlan::OutputSpace(const std::string& path, const ImageFile& like,
                                   image::Depth depth, std::optional<bool> half) const {
  if (!request_.output_space.empty()) return request_.output_space;
  return StoredSpace("", WritesFloat(path, &like, depth, half));
}

// Callers hold converting_, since the first call creates the object.
const ColorSpaces& ColorPlan::Spaces() const {
  if (!spaces_) spaces_ = std::make_unique<ColorSpaces>(request_.ocio);
  return *spaces_;
}

void ColorPlan::Convert(image::HostImage& image, const std::string& from,
                        const std::string& to) const {
  // Compared before the lock, so equal names neither wait nor load a configuration.
  if (SameSpace(from, to)) return;
  const std::lock_guard<std::mutex> lock(converting_);
  Spaces().Convert(image, from, to);
}

void ColorPlan::CheckOutputColour(const std::string& path, const ImageFile& like,
                                  std::optional<bool> half) const {
  // A render has the depth of its input as read.
  const std::string from = RenderedIn(like);
  const std::string to = OutputSpace(path, like, like.pixels.depth(), half);
  if (SameSpace(from, to)) return;
  const std::pair<std::string, std::string> way{from, to};
  {
    const std::lock_guard<std::mutex> lock(checking_);
    // checking_ is released before converting_ is taken, so a known way returns without waiting
    // for a running conversion. Two threads may both check a new way; the set still holds it once.
    if (checked_.count(way) != 0) return;
  }
  {
    const std::lock_guard<std::mutex> lock(converting_);
    Spaces().CheckWay(from, to);
  }
  const std::lock_guard<std::mutex> lock(checking_);
  // Reached only if CheckWay did not throw, so a failing way is never remembered and fails again
  // for the next frame.
  checked_.insert(way);
}

}  // namespace vox::io
