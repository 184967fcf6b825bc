// The renderer's version: the one the effect's about text gives, so that
// --version, the about text and the registration can never disagree.
#pragma once

#include <string>
#include <string_view>

#include "shell/about.h"
#include "shell/effect_identity.h"

namespace vox::cli {

// The last word of the about text's product line, for example "1.7.4".
constexpr std::string_view ProductVersion() {
  const std::string_view line = kProductLine;
  return line.substr(line.rfind(' ') + 1);
}

// The number at the part-th place of a dotted version (0 for the first).
constexpr A_u_long VersionPart(std::string_view version, int part) {
  for (; part > 0; --part) version.remove_prefix(version.find('.') + 1);
  A_u_long value = 0;
  for (const char c : version.substr(0, version.find('.'))) value = value * 10 + (c - '0');
  return value;
}

static_assert(VersionPart(ProductVersion(), 0) == kMajorVersion &&
                  VersionPart(ProductVersion(), 1) == kMinorVersion,
              "the about text's product version and the registered version disagree");

// "voxamere 1.7.4 (QZ Voxamere v1.7)"
inline std::string VersionText() {
  return "voxamere " + std::string(ProductVersion()) + " (" + kDisplayName + " v" +
         std::to_string(kMajorVersion) + "." + std::to_string(kMinorVersion) + ")";
}

}  // namespace vox::cli
