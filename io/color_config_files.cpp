// The files of a colour configuration, walked through OpenColorIO's own
// reading of it.
#include "io/color_config_files.h"

#include <exception>
#include <filesystem>
#include <set>
#include <sstream>

#include <OpenColorIO/OpenColorIO.h>

#include "io/file_errors.h"
#include "io/regular_file.h"

namespace vox::io {
namespace {

namespace OCIO = OCIO_NAMESPACE;

// Every file transform within `transform`, groups opened.
void CollectFiles(const OCIO::ConstTransformRcPtr& transform, std::set<std::string>& files) {
  // A space or look may define only one direction, and the other then comes as null.
  if (!transform) return;
  if (const auto file = OCIO::DynamicPtrCast<const OCIO::FileTransform>(transform)) {
    // The set keeps a table shared by several transforms once, so it is checked once.
    if (file->getSrc() != nullptr) files.insert(file->getSrc());
  } else if (const auto group = OCIO::DynamicPtrCast<const OCIO::GroupTransform>(transform)) {
    // Groups may hold groups, hence the recursion.
    for (int i = 0; i < group->getNumTransforms(); ++i) CollectFiles(group->getTransform(i), files);
  }
}

// The files every space, look, view transform and named transform names, as written.
std::set<std::string> NamedFiles(const OCIO::Config& config) {
  std::set<std::string> files;
  // The count and the names below must ask for the same selection, or an index would mean another
  // space. ALL takes in inactive spaces and both scene and display reference spaces, since a
  // conversion can still name them.
  const int spaces =
      config.getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL);
  for (int i = 0; i < spaces; ++i) {
    const auto space = config.getColorSpace(
        config.getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL, i));
    if (!space) continue;
    CollectFiles(space->getTransform(OCIO::COLORSPACE_DIR_TO_REFERENCE), files);
    CollectFiles(space->getTransform(OCIO::COLORSPACE_DIR_FROM_REFERENCE), files);
  }
  for (int i = 0; i < config.getNumLooks(); ++i) {
    if (const auto look = config.getLook(config.getLookNameByIndex(i))) {
      CollectFiles(look->getTransform(), files);
      CollectFiles(look->getInverseTransform(), files);
    }
  }
  for (int i = 0; i < config.getNumViewTransforms(); ++i) {
    if (const auto view = config.getViewTransform(config.getViewTransformNameByIndex(i))) {
      CollectFiles(view->getTransform(OCIO::VIEWTRANSFORM_DIR_TO_REFERENCE), files);
      CollectFiles(view->getTransform(OCIO::VIEWTRANSFORM_DIR_FROM_REFERENCE), files);
    }
  }
  for (int i = 0; i < config.getNumNamedTransforms(OCIO::NAMEDTRANSFORM_ALL); ++i) {
    if (const auto named = config.getNamedTransform(
            config.getNamedTransformNameByIndex(OCIO::NAMEDTRANSFORM_ALL, i))) {
      CollectFiles(named->getTransform(OCIO::TRANSFORM_DIR_FORWARD), files);
      CollectFiles(named->getTransform(OCIO::TRANSFORM_DIR_INVERSE), files);
    }
  }
  return files;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line;
  std::istringstream lines(text);
  for (std::string part; std::getline(lines, part);) {
    const auto begin = part.find_first_not_of(" \t\r");
    if (begin == std::string::npos) continue;
    const auto end = part.find_last_not_of(" \t\r");
    if (!line.empty()) line.push_back(' ');
    line.append(part, begin, end - begin + 1);
  }
  return line;
}

void CheckColorConfig(const std::string& path, const std::string& option) {
  const std::string where = option + " " + path + ": ";
  std::string text;
  try {
    // The library is handed the text rather than the path, so the bounded read here is the only
    // one this check makes of the configuration.
    text = ReadRegularFile(path, kMaxColorConfigBytes);
  } catch (const FileError& e) {
    throw RequestError(option + " " + e.what());
  }
  OCIO::ConfigRcPtr config;
  try {
    std::istringstream stream(text);
    // The parsed configuration is const; the editable copy is what lets the working directory be
    // set below. A failure in either call is reported as the configuration's.
    config = OCIO::Config::CreateFromStream(stream)->createEditableCopy();
  } catch (const std::exception& e) {
    throw RequestError(where + OneLine(e.what()));
  }
  // Relative search paths start where the configuration lies, as when the
  // library opens it by name.
  std::error_code ignored;
  // The error code overload keeps a failure from throwing a filesystem error, which callers
  // expecting a RequestError would not catch.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  config->setWorkingDir(absolute.parent_path().c_str());
  // Taken after the working directory is set, because relative paths are resolved through this
  // context.
  const OCIO::ConstContextRcPtr context = config->getCurrentContext();
  for (const std::string& file : NamedFiles(*config)) {
    std::string found;
    try {
      found = context->resolveFileLocation(file.c_str());
    } catch (const std::exception&) {
      // A name that resolves to no file does not stop the loop, so the remaining files are still
      // checked.
      continue;
    }
    try {
      CheckRegularFile(found, kMaxColorTableBytes);
    } catch (const FileError& e) {
      // Here the prefix names the configuration and the cause follows it, so the user sees which
      // configuration led to the table.
      throw RequestError(where + e.what());
    }
  }
}

}  // namespace vox::io
