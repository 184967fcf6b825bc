// A small OpenFX host of our own, as strict as the standard: it loads a
// plug-in bundle's binary, runs the actions a host runs in the order a host
// runs them, answers the suites the plug-in fetches with the standard's
// statuses, gives clips the depth the clip preferences settle on (converting
// the footage when it must), and counts every image and allocation it hands
// out so that a test can see what is held.
//
// The descriptor is one object for describe and describe in context; the
// instance is made from it. Images are RGBA, bottom-up, bounds in pixels at
// the current render scale.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ofx_api/ofx_image_effect.h"
#include "ofx_api/ofx_memory.h"
#include "ofx_api/ofx_message.h"
#include "ofx_api/ofx_multithread.h"
#include "ofx_api/ofx_param.h"
#include "ofx_images.h"
#include "ofx_property_set.h"

struct OfxParamStruct {
  std::string type;
  OfxPropertySetStruct props;
  std::vector<double> numbers;  // numeric values, integers too
  std::string text;             // strings
};

struct OfxParamSetStruct {
  std::map<std::string, std::unique_ptr<OfxParamStruct>> params;
  std::vector<std::string> order;
  OfxPropertySetStruct* props = nullptr;  // the effect's own, as the standard has it
};

struct OfxImageClipStruct {
  std::string name;
  OfxPropertySetStruct props;
};

struct OfxImageEffectStruct {
  explicit OfxImageEffectStruct(bool instance) : is_instance(instance) { params.props = &props; }
  bool is_instance;
  OfxPropertySetStruct props;
  OfxParamSetStruct params;
  std::map<std::string, std::unique_ptr<OfxImageClipStruct>> clips;
};

namespace vox::ofxtest {

struct Faults {
  std::string refuse_suite;        // fetchSuite answers null for this name
  std::string fail_image_of_clip;  // clipGetImage fails for this clip
  int abort_after_calls = 0;       // abort answers 1 from this call on (0: never)
  int fail_memory_at = 0;          // the nth memoryAlloc fails (0: none)
  unsigned threads = 4;            // what multiThreadNumCPUs answers (0: the machine's)
};

// The render scale a host asks for, x and y.
struct RenderScale {
  double x = 1.0;
  double y = 1.0;
};

class TestHost {
 public:
  // Loads the binary and finds its plug-in; throws std::runtime_error.
  explicit TestHost(const std::string& binary_path);
  // Destroys the instance and unloads the plug-in, as a host does, before it
  // lets the binary go.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  int plugin_count() const { return plugin_count_; }
  OfxPlugin& plugin() { return *plugin_; }
  Faults& faults() { return faults_; }

  OfxStatus Load();
  OfxStatus Describe();
  OfxStatus DescribeInContext(const char* context);
  // The instance, then its clip preferences once every clip it needs is
  // connected; the first status that is not a success.
  OfxStatus CreateInstance();
  OfxStatus DestroyInstance();
  OfxStatus Unload();

  // The footage of an input clip (null disconnects). Connecting while an
  // instance lives asks for its clip preferences again.
  void SetSource(Image* image) { Connect(kOfxImageEffectSimpleSourceClipName, image); }
  void SetDrop(Image* image) { Connect("Drop", image); }
  void Connect(const std::string& clip_name, Image* image);
  // The output image, the source's bounds grown by `margin` on every side, at
  // the output's depth, filled with `fill`.
  Image& MakeOutput(std::byte fill, int margin = 0);
  Image* output() { return output_.get(); }
  // A clip's image at one time, output clip included; the clip's bounds
  // stay those of its image at any other time.
  void SetFrame(const std::string& clip_name, OfxTime time, Image* image) {
    frames_[{clip_name, time}] = image;
  }
  // The depth the clip preferences gave a clip.
  Depth DepthOf(const std::string& clip_name) const;

  void SetPixelAspect(double aspect) { pixel_aspect_ = aspect; }
  // Renders from now on are drafts (the render's quality flag).
  void SetDraft(bool draft) { draft_ = draft; }
  void SetDouble(const std::string& param, std::vector<double> values);
  void SetString(const std::string& param, const std::string& text);
  // What a host does when the user has changed a parameter: the instance
  // changed action between its begin and end, then the clip preferences.
  OfxStatus ParamChanged(const std::string& param);

  // Region of definition, regions of interest, identity, then the render
  // between begin and end of a one-frame sequence.
  OfxStatus Render(OfxRectI window, RenderScale scale, OfxTime time = 0.0);
  OfxStatus Render(OfxRectI window, double scale = 1.0, OfxTime time = 0.0) {
    return Render(window, RenderScale{scale, scale}, time);
  }
  OfxStatus Call(const char* action, OfxPropertySetHandle in_args = nullptr,
                 OfxPropertySetHandle out_args = nullptr);

  OfxImageEffectStruct& descriptor() { return descriptor_; }
  OfxImageClipStruct& clip(const std::string& name);
  OfxParamStruct& param(const std::string& name);

  // What is held: images fetched and not released, allocations not freed.
  int images_held() const;
  int memory_held() const;
  int abort_calls() const { return abort_calls_; }
  int memory_calls() const { return memory_calls_; }
  const std::vector<std::string>& messages() const { return messages_; }
  // The thread count of every multiThread call so far.
  std::vector<unsigned> threads_asked() const;
  // What the plug-in did that the standard does not allow, one line each.
  std::vector<std::string> violations() const;
  // Counts of abort checks and allocations start again from zero.
  void ResetCounts() {
    abort_calls_ = 0;
    memory_calls_ = 0;
  }

  // Suite callbacks reach the host through this, as a host keeps one state.
  static TestHost& Current();

  // Used by the suites.
  const void* FetchSuite(const char* name, int version);
  OfxStatus GetImage(OfxImageClipHandle clip, OfxTime time, OfxPropertySetHandle* image);
  OfxStatus ReleaseImage(OfxPropertySetHandle image);
  OfxStatus GetRod(OfxImageClipHandle clip, OfxRectD* rod) const;
  int Abort();
  void ThreadsAsked(unsigned count);
  OfxStatus Alloc(std::size_t bytes, void** data);
  OfxStatus Free(void* data);
  void Message(const std::string& text);

 private:
  struct HeldImage {
    std::unique_ptr<OfxPropertySetStruct> props;
    std::optional<Image> converted;  // footage at the clip's depth, when it differs
  };

  void MakeInstanceClips();
  void MakeInstanceParams();
  void UpdateClip(const std::string& name);
  bool NeedsMoreClips() const;
  OfxStatus ClipPreferences();
  // Status of an action the plug-in may leave to the host.
  bool Trapped(const char* action, OfxStatus status);
  OfxRectD CanonicalOf(const OfxRectI& pixels) const;
  void Violation(const std::string& what);

  void* library_ = nullptr;
  bool loaded_ = false;  // unloaded before the library is closed
  int plugin_count_ = 0;
  OfxPlugin* plugin_ = nullptr;
  OfxPropertySetStruct host_props_;
  OfxHost host_{};
  Faults faults_;
  OfxImageEffectStruct descriptor_{false};
  std::unique_ptr<OfxImageEffectStruct> instance_;
  std::string context_;
  std::map<std::string, Image*> footage_;
  std::map<std::pair<std::string, OfxTime>, Image*> frames_;
  std::map<std::string, Depth> depths_;  // from the clip preferences
  std::string output_premultiplication_;
  std::unique_ptr<Image> output_;
  // Renders may run side by side.
  std::atomic<double> scale_x_{1.0};
  std::atomic<double> scale_y_{1.0};
  double pixel_aspect_ = 1.0;
  bool draft_ = false;

  mutable std::mutex mutex_;
  std::map<OfxPropertySetStruct*, HeldImage> images_;
  std::set<void*> memory_;
  int memory_calls_ = 0;
  std::atomic<int> abort_calls_{0};
  std::vector<std::string> messages_;
  std::vector<unsigned> threads_asked_;
  std::vector<std::string> violations_;
};

}  // namespace vox::ofxtest
