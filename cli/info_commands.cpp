// Listing the parameters and the about text.
#include "cli/info_commands.h"

#include <sys/utsname.h>

#include <cstdio>

#include "host/software_host.h"
#include "shell/about.h"
#include "shell/main_entry.h"
#include "effect/failure.h"
#include "effect/param_table.h"
#include "render/height_field.h"
#include "cli/errors.h"
#include "cli/param_values.h"
#include "cli/text_codec.h"

namespace vox::cli {
namespace {

// Values as a person reads them, or every decimal of the stored 16.16 value.
std::string Number(const ParamSpec& entry, double value, bool exact) {
  return exact ? FormatExact(value) : FormatShown(entry, value);
}

std::string WithUnit(double value, const ParamSpec& entry, bool exact) {
  const std::string unit = entry.unit;
  std::string text = Number(entry, value, exact);
  if (!unit.empty() && unit != "%") text += ' ';
  return text += unit;
}

std::string Hex(const PF_Pixel& color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
  return text;
}

// Built by appending throughout: g++ 12 warns falsely (-Wrestrict) on a
// literal + std::string at -O3.
std::string Details(const ParamSpec& entry, bool exact) {
  std::string text;
  switch (entry.type) {
    case PF_Param_FIX_SLIDER:
      text.append("valid ").append(WithUnit(FromFixed(entry.slider.valid_min), entry, exact));
      text.append(" to ").append(WithUnit(FromFixed(entry.slider.valid_max), entry, exact));
      text.append(", slider ").append(WithUnit(FromFixed(entry.slider.slider_min), entry, exact));
      text.append(" to ").append(WithUnit(FromFixed(entry.slider.slider_max), entry, exact));
      text.append(", default ").append(WithUnit(FromFixed(entry.slider.dephault), entry, exact));
      break;
    case PF_Param_POPUP: {
      const auto keys = ChoiceKeys(entry);
      text.append("choices");
      for (std::size_t i = 0; i < keys.size(); ++i) {
        text.append(" ").append(std::to_string(i + 1)).append(" ").append(keys[i]);
      }
      text.append(", default ").append(keys[static_cast<std::size_t>(entry.popup.dephault - 1)]);
      break;
    }
    case PF_Param_COLOR:
      text.append("#rrggbb, default ").append(Hex(entry.color));
      break;
    case PF_Param_POINT:
      // The default's own form is accepted too: 25%,25%.
      text.append("x,y in pixels (120,80) or in % of the width and height (50%,50%), default ")
          .append(Number(entry, FromFixed(entry.point.x_dephault), exact));
      text.append("%,").append(Number(entry, FromFixed(entry.point.y_dephault), exact));
      text.append("%");
      break;
    case PF_Param_ANGLE:
      text.append("degrees, default ").append(WithUnit(FromFixed(entry.angle), entry, exact));
      break;
    case PF_Param_LAYER:
      text.append(
          "set with --drop IMAGE, default the input itself; --drop-layer NAME for a layer of a "
          "layered file");
      break;
    default:
      break;
  }
  return text;
}

// "Linux x86_64": the system and machine this program runs on.
std::string ThisPlatform() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown platform";
  return std::string(names.sysname) + " " + names.machine;
}

// What the drop layer's values do to the liquid, for those who find none: the
// height is the channel less the cut, and below zero there is no surface.
std::string Meaning(const ParamSpec& entry) {
  switch (entry.index) {
    case kDropLayer:
      return "its property channel is the liquid's height: 0 (black) is no liquid, full "
             "intensity the highest;\n      its colour arrives premultiplied by its alpha, so a "
             "PNG's grey under alpha 0 is black;\n      the default property, brightness, is "
             "the mean of "
             "red, green and blue and ignores alpha,\n      so a black drop is no liquid even "
             "where it is opaque (property=alpha shapes by alpha);\n      where there is "
             "liquid, the output takes the input's alpha from where it refracts";
    case kCutAway:
      // The level subtracted is the render's own, the cut and a little more.
      return "every height, 0 to 1 of full intensity, has cut_away/100 + " +
             FormatNumber(static_cast<double>(CutBias(0))) +
             " taken off before the softness smooths it;\n      what is then below 0 is no "
             "liquid and transparent, and alpha fades across the edge:\n      black stays dry "
             "even at 0, and a constant 20% grey is liquid at 0 but dry at the default 25";
    default:
      return {};
  }
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

const char* TypeName(PF_ParamType type) {
  switch (type) {
    case PF_Param_GROUP_START:
      return "group";
    case PF_Param_GROUP_END:
      return "group end";
    case PF_Param_LAYER:
      return "layer";
    case PF_Param_POPUP:
      return "popup";
    case PF_Param_FIX_SLIDER:
      return "slider";
    case PF_Param_COLOR:
      return "colour";
    case PF_Param_POINT:
      return "point";
    case PF_Param_ANGLE:
      return "angle";
    default:
      return "other";
  }
}

std::string ParamsText(bool exact) {
  std::string text;
  for (const ParamSpec& entry : kParamTable) {
    if (entry.type == PF_Param_GROUP_END) continue;
    const std::string name = GbkToUtf8(entry.name);
    if (name != entry.name_utf8) {
      throw RenderError(std::string("parameter ") + std::to_string(entry.index) +
                        ": its GBK name does not decode to '" + entry.name_utf8 + "'");
    }
    const std::string id = "id " + std::to_string(entry.id);
    if (entry.type == PF_Param_GROUP_START) {
      text += std::string("\n[") + name + "]  " + entry.gloss + "  (" + id + ")\n";
      continue;
    }
    // Key, type and whether it can be animated line up as columns.
    const bool animatable =
        (entry.flags & PF_ParamFlag_CANNOT_TIME_VARY) == 0 && entry.type != PF_Param_LAYER;
    text.append("  ").append(Padded(entry.key, 17)).append(Padded(TypeName(entry.type), 8));
    text.append(Padded(animatable ? "animatable" : "fixed", 12)).append(Padded(id, 7));
    text.append(name).append("\n      ").append(entry.gloss);
    text.append("\n      ").append(Details(entry, exact)).append("\n");
    if (const std::string meaning = Meaning(entry); !meaning.empty()) {
      text.append("      ").append(meaning).append("\n");
    }
  }
  return text.substr(1);
}

std::string AboutText() {
  host::SoftwareHost host(&MainEntry);
  if (const PF_Err err = host.About(); err != PF_Err_NONE) {
    throw RenderError("the effect did not answer the about command: " + StatusText(err));
  }
  std::string text = GbkToUtf8(host.ReturnMessage());
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  // The module names the platform it is built for as its host knows it; here
  // it runs on this machine.
  const std::string label = std::string("(").append(kPlatformLabel).append(")");
  if (const auto at = text.find(label); at != std::string::npos) {
    text.replace(at, label.size(), std::string("(").append(ThisPlatform()).append(")"));
  }
  return text + "\n";
}

}  // namespace vox::cli
