// Output against source by device and inode, so that every spelling of a path counts.
#include "io/same_file.h"

#include <sys/stat.h>

#include <map>
#include <utility>

#include "io/file_errors.h"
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

}  // namespace vox::io
