// The host's reader of a module's registration resource: what it is, its names, entry and flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/module_loader.h"

namespace vox::host {

// What a host learns from the resource before it runs anything of the module.
// Numbers are as stored; a property the resource lacks stays empty.
struct Registration {
  std::string kind;  // four-character code, first character first
  std::string name;
  std::string match_name;
  std::string category;
  std::string entry_name;  // the 64-bit Windows entry ('8664')
  std::optional<std::uint32_t> version;
  std::optional<std::uint32_t> out_flags;
  std::optional<std::uint32_t> out_flags2;
};

namespace pipl_reader_detail {

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t left() const { return bytes_.size() - offset_; }
  std::span<const std::uint8_t> Take(std::size_t n) {
    if (n > left()) {
      throw ModuleError("registration resource truncated at byte " + std::to_string(offset_));
    }
    const auto part = bytes_.subspan(offset_, n);
    offset_ += n;
    return part;
  }
  std::uint32_t U16() {
    const auto b = Take(2);
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32() {
    const auto b = Take(4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  // Stored as a little-endian integer, so the characters come last first.
  std::string Code() {
    const auto b = Take(4);
    return {static_cast<char>(b[3]), static_cast<char>(b[2]), static_cast<char>(b[1]),
            static_cast<char>(b[0])};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

inline std::string Counted(std::span<const std::uint8_t> data, const std::string& key) {
  if (data.empty() || data[0] + 1u > data.size()) {
    throw ModuleError("property " + key + ": bad counted string");
  }
  return {reinterpret_cast<const char*>(data.data()) + 1, data[0]};
}

inline std::string Terminated(std::span<const std::uint8_t> data, const std::string& key) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0) return {reinterpret_cast<const char*>(data.data()), i};
  }
  throw ModuleError("property " + key + ": string without terminator");
}

inline std::uint32_t Long(std::span<const std::uint8_t> data, const std::string& key) {
  if (data.size() != 4) throw ModuleError("property " + key + ": expected 4 bytes");
  return Cursor(data).U32();
}

}  // namespace pipl_reader_detail

// Throws ModuleError for anything a host could not trust: a wrong header, a
// property that runs past the end, malformed strings, bytes left over.
inline Registration ReadRegistration(std::span<const std::uint8_t> bytes) {
  using namespace pipl_reader_detail;
  Cursor in(bytes);
  if (in.U16() != 1) throw ModuleError("registration resource: header word is not 1");
  if (in.U32() != 0) throw ModuleError("registration resource: unknown list version");
  const std::uint32_t count = in.U32();

  Registration out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string vendor = in.Code();
    const std::string key = in.Code();
    in.U32();  // property id
    const std::uint32_t length = in.U32();
    if (vendor != "8BIM") throw ModuleError("property " + key + ": unknown vendor " + vendor);
    const auto data = in.Take(length);
    for (const std::uint8_t fill : in.Take((4 - length % 4) % 4)) {
      if (fill != 0) throw ModuleError("property " + key + ": fill bytes are not zero");
    }

    if (key == "kind") {
      if (length != 4) throw ModuleError("property kind: expected 4 bytes");
      out.kind = Cursor(data).Code();
    } else if (key == "name") {
      out.name = Counted(data, key);
    } else if (key == "eMNA") {
      out.match_name = Counted(data, key);
    } else if (key == "catg") {
      out.category = Counted(data, key);
    } else if (key == "8664") {
      out.entry_name = Terminated(data, key);
    } else if (key == "eVER") {
      out.version = Long(data, key);
    } else if (key == "eGLO") {
      out.out_flags = Long(data, key);
    } else if (key == "eGL2") {
      out.out_flags2 = Long(data, key);
    }
  }
  if (in.left() != 0) throw ModuleError("registration resource: bytes after the last property");
  return out;
}

// What a host needs before loading an effect: the kind, both names and an entry.
inline void RequireEffect(const Registration& r) {
  if (r.kind != "eFKT") throw ModuleError("not an effect module (kind '" + r.kind + "')");
  if (r.name.empty() || r.match_name.empty()) throw ModuleError("effect without a name");
  if (r.entry_name.empty()) throw ModuleError("effect without a 64-bit Windows entry");
  if (!r.version) throw ModuleError("effect without a version");
}

}  // namespace vox::host
