// A small OpenFX host of our own: it loads a plug-in bundle's binary, answers
// the suites the plug-in fetches, holds clips with images, and counts every
// image and allocation it hands out so that a test can see what is held.
//
// One effect object serves as descriptor and instance. Images are RGBA,
// bottom-up, bounds in pixels at the current render scale.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ofx_api/ofx_image_effect.h"
#include "ofx_api/ofx_memory.h"
#include "ofx_api/ofx_message.h"
#include "ofx_api/ofx_multithread.h"
#include "ofx_api/ofx_param.h"
#include "ofx_api/ofx_property.h"

using OfxPropertyValue = std::variant<int, double, std::string, void*>;

struct OfxPropertySetStruct {
  std::map<std::string, std::vector<OfxPropertyValue>> values;
};

struct OfxParamStruct {
  std::string type;
  OfxPropertySetStruct props;
  std::vector<double> numbers;  // doubles, 2D, RGB and choice values
  std::string text;             // strings
};

struct OfxParamSetStruct {
  std::map<std::string, std::unique_ptr<OfxParamStruct>> params;
  std::vector<std::string> order;
  OfxPropertySetStruct props;
};

namespace vox::ofxtest {

enum class Depth { kByte, kShort, kFloat };
std::size_t PixelBytes(Depth depth);
const char* DepthName(Depth depth);

// An image in OpenFX layout; bounds in pixels, rows bottom-up.
struct Image {
  Image(OfxRectI bounds, Depth depth);
  OfxRectI bounds;
  Depth depth;
  int row_bytes;
  std::vector<std::byte> pixels;
  std::byte* At(int x, int y) {
    return pixels.data() + static_cast<std::ptrdiff_t>(y - bounds.y1) * row_bytes +
           static_cast<std::ptrdiff_t>(x - bounds.x1) *
               static_cast<std::ptrdiff_t>(PixelBytes(depth));
  }
  int width() const { return bounds.x2 - bounds.x1; }
  int height() const { return bounds.y2 - bounds.y1; }
};

struct Faults {
  std::string refuse_suite;        // fetchSuite answers null for this name
  std::string fail_image_of_clip;  // clipGetImage fails for this clip
  int abort_after_calls = 0;       // abort answers 1 from this call on (0: never)
  int fail_memory_at = 0;          // the nth memoryAlloc fails (0: none)
  unsigned threads = 4;            // what multiThreadNumCPUs answers (0: the machine's)
};

}  // namespace vox::ofxtest

struct OfxImageClipStruct {
  std::string name;
  OfxPropertySetStruct props;
  vox::ofxtest::Image* image = nullptr;  // null: not connected
};

struct OfxImageEffectStruct {
  OfxPropertySetStruct props;
  OfxParamSetStruct params;
  std::map<std::string, std::unique_ptr<OfxImageClipStruct>> clips;
};

namespace vox::ofxtest {

class TestHost {
 public:
  // Loads the binary and finds its plug-in; throws std::runtime_error.
  explicit TestHost(const std::string& binary_path);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  int plugin_count() const { return plugin_count_; }
  OfxPlugin& plugin() { return *plugin_; }
  Faults& faults() { return faults_; }

  // Load, describe, describe in context and create the instance.
  OfxStatus Load();
  OfxStatus Describe();
  OfxStatus DescribeInContext(const char* context);
  OfxStatus CreateInstance();
  OfxStatus Unload();

  // The images of the clips (null disconnects); the output image is made
  // here, the source's size, filled with `fill`.
  void SetSource(Image* image) { Connect("Source", image); }
  void SetDrop(Image* image) { Connect("Drop", image); }
  Image& MakeOutput(std::byte fill);
  Image* output() { return output_.get(); }

  void SetPixelAspect(double aspect) { pixel_aspect_ = aspect; }
  void SetDouble(const std::string& param, std::vector<double> values);
  void SetString(const std::string& param, const std::string& text);

  OfxStatus Render(OfxRectI window, double scale = 1.0, OfxTime time = 0.0);
  OfxStatus Call(const char* action, OfxPropertySetHandle in_args = nullptr,
                 OfxPropertySetHandle out_args = nullptr);

  OfxImageEffectStruct& effect() { return effect_; }
  OfxImageClipStruct& clip(const std::string& name);
  void Connect(const std::string& clip_name, Image* image);
  OfxParamStruct& param(const std::string& name);

  // What is held: images fetched and not released, allocations not freed.
  int images_held() const;
  int memory_held() const;
  int images_fetched() const { return images_fetched_; }
  int abort_calls() const { return abort_calls_; }
  int memory_calls() const { return memory_calls_; }
  const std::vector<std::string>& messages() const { return messages_; }
  // The thread count of every multiThread call so far.
  std::vector<unsigned> threads_asked() const;
  // Counts of abort checks and allocations start again from zero.
  void ResetCounts() {
    abort_calls_ = 0;
    memory_calls_ = 0;
  }

  // Suite callbacks reach the host through this, as a host keeps one state.
  static TestHost& Current();

  // Used by the suites.
  const void* FetchSuite(const char* name, int version);
  OfxStatus GetImage(OfxImageClipHandle clip, OfxPropertySetHandle* image);
  OfxStatus ReleaseImage(OfxPropertySetHandle image);
  OfxStatus GetRod(OfxImageClipHandle clip, OfxRectD* rod) const;
  int Abort();
  void ThreadsAsked(unsigned count);
  OfxStatus Alloc(std::size_t bytes, void** data);
  OfxStatus Free(void* data);
  void Message(const std::string& text);

 private:
  void* library_ = nullptr;
  bool loaded_ = false;  // unloaded before the library is closed
  int plugin_count_ = 0;
  OfxPlugin* plugin_ = nullptr;
  OfxPropertySetStruct host_props_;
  OfxHost host_{};
  Faults faults_;
  OfxImageEffectStruct effect_;
  std::unique_ptr<Image> output_;
  std::atomic<double> scale_{1.0};  // renders may run side by side
  double pixel_aspect_ = 1.0;

  mutable std::mutex mutex_;
  std::map<OfxPropertySetStruct*, std::unique_ptr<OfxPropertySetStruct>> images_;
  std::set<void*> memory_;
  int images_fetched_ = 0;
  int memory_calls_ = 0;
  std::atomic<int> abort_calls_{0};
  std::vector<std::string> messages_;
  std::vector<unsigned> threads_asked_;
};

}  // namespace vox::ofxtest
