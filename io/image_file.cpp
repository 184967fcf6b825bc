// The record of a file's layer, and the pixel types it is read and written in.
#include "io/image_file.h"

namespace vox::io {

using OIIO::TypeDesc;

bool StoresStraightAlpha(const std::string& format) {
  return format == "png";
}

bool IsFloat(TypeDesc type) {
  return type.basetype == TypeDesc::FLOAT || type.basetype == TypeDesc::HALF ||
         type.basetype == TypeDesc::DOUBLE;
}

double FullOf(TypeDesc type) {
  if (type == TypeDesc::UINT8) return 255.0;
  if (type == TypeDesc::UINT16) return 65535.0;
  return 1.0;
}

int ReducedOrigin(int origin, int factor) {
  return origin >= 0 ? origin / factor : -((-origin + factor - 1) / factor);
}

std::string ColourSpaceTag(const ImageFile& file) {
  return file.header.get_string_attribute(kExrColourSpace,
                                          file.header.get_string_attribute("oiio:ColorSpace"));
}

bool HoldsFloat(const ImageFile& file) {
  return IsFloat(file.colour_type);
}

}  // namespace vox::io
