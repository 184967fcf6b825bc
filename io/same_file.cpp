// Output against source by device and inode, so that every spelling of a path counts.
#include "io/same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "io/file_errors.h"
#include "io/whole_file.h"
#include "text/printable.h"

namespace vox::io {

void RefuseOverwritingSources(const std::vector<std::string>& sources,
                              const std::vector<std::string>& outputs) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> files;
  for (const std::string& source : sources) {
    struct stat info {};
    if (::stat(source.c_str(), &info) == 0)
      files.emplace(std::pair{info.st_dev, info.st_ino}, &source);
  }
  for (const std::string& output : outputs) {
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0) continue;
    const auto found = files.find({info.st_dev, info.st_ino});
    if (found != files.end()) {
      throw RequestError("the output " + output + " is the same file as " + *found->second +
                         ", which the render reads; write to another file");
    }
  }
}

void RefuseSharedOutputs(const std::vector<std::string>& outputs) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> files;
  std::map<std::filesystem::path, const std::string*> places;
  const auto refuse = [](const std::string& first, const std::string& second) {
    throw RequestError("the outputs " + first + " and " + second +
                       " are one file, which each would replace; give every frame a file of "
                       "its own");
  };
  for (const std::string& output : outputs) {
    // Where the writer puts the file: through a symlink, dangling or not, to
    // its target; the directories that exist resolved, the rest as written.
    std::string target = output;
    try {
      target = FollowSymlinks(output);
    } catch (const FileError&) {
      // a loop: the write itself says so
    }
    std::error_code error;
    std::filesystem::path place = std::filesystem::weakly_canonical(target, error);
    if (error) place = std::filesystem::absolute(output, error).lexically_normal();
    if (const auto [found, added] = places.emplace(place, &output); !added) {
      refuse(*found->second, output);
    }
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0) continue;
    if (const auto [found, added] = files.emplace(std::pair{info.st_dev, info.st_ino}, &output);
        !added) {
      refuse(*found->second, output);
    }
  }
}

}  // namespace vox::io
