// A composition file that cannot be read or is not a scene.
#pragma once

#include <stdexcept>

namespace vox::scene {

// "FILE:LINE: what is wrong", or the file and why it cannot be read.
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vox::scene
