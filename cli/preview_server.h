// `voxamere preview`: a web server on the loopback address that serves one
// page, its picture and the renders of the files it was started with.
// Every request carries the random token of the printed address and names
// this server as its Host (and Origin, where it has one): a page elsewhere,
// or a name rebound to this address, gets nothing.
#pragma once

#include <memory>
#include <string>

namespace vox::cli {

struct PreviewRequest;

// The largest request body: a page's view is a few hundred bytes.
inline constexpr std::size_t kLargestBody = 16 * 1024;

// The types of a picture's pixels (preview_pixels.h) of 8 and of 16 bits a
// channel, whose size the X-Picture-Size header gives as WIDTHxHEIGHT.
inline constexpr const char* kPixels8Type = "application/vnd.voxamere.rgba8";
inline constexpr const char* kPixels16Type = "application/vnd.voxamere.rgba16";

class PreviewServer {
 public:
  // Reads the first frame and loads the composition; throws what `render` would.
  explicit PreviewServer(const PreviewRequest& request);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds 127.0.0.1:port, a free port for 0; throws RenderError.
  void Bind(int port);
  int port() const;
  const std::string& token() const;
  // http://127.0.0.1:PORT/?token=…
  std::string Address() const;

  // Answers requests until Stop, from any thread.
  void Serve();
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Serves until Ctrl-C; the exit status.
int RunPreview(const PreviewRequest& request);

}  // namespace vox::cli
