// The preview's requests: who may ask, and the page, its state and its renders.
#include "cli/preview_server.h"

#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli/errors.h"
#include "cli/interrupt.h"
#include "cli/preview_command.h"
#include "cli/preview_page.h"
#include "cli/preview_renderer.h"
#include "cli/preview_request.h"
#include "cli/preview_state.h"
#include "cli/render_job.h"
#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::cli {
namespace {

using nlohmann::json;

// Sixteen random bytes become 32 lower-case hex digits, which can stand in the address's query
// without escaping.
std::string RandomToken() {
  unsigned char bytes[16];
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from what it has got. Errors other than EINTR throw.
  for (std::size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) throw RenderError("no random bytes for the preview's token");
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) token.append({kHex[b >> 4], kHex[b & 15]});
  return token;
}

// Equal texts, in a time that says nothing of where they differ.
bool SameSecret(const std::string& given, const std::string& secret) {
  // The length is compared here because the loop below looks only at the secret's positions:
  // without this, a longer text that begins with the secret would pass.
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  // Runs over the whole secret with no early exit, whatever was given; positions past the end of a
  // short text compare as 0.
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
  }
  return difference == 0;
}

// A header value of ASCII only, which the page decodes with decodeURIComponent.
std::string PercentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // isalnum is undefined for negative values other than EOF, which a plain char above 127 may
    // be. The two bytes C3 A9 of an "é" become "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 ||
        std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded.append({'%', kHex[byte >> 4], kHex[byte & 15]});
    }
  }
  return encoded;
}

// Sent from the pixels' own buffer, which the answer keeps until sent.
void SendPixels(PreviewPixels pixels, httplib::Response& response) {
  response.set_header("X-Picture-Size",
                      std::to_string(pixels.width) + "x" + std::to_string(pixels.height));
  // The provider is called after this function has returned, so the bytes need an owner that lives
  // in the lambda. It is a shared pointer because std::function has to be able to copy what it
  // holds.
  const auto bytes = std::make_shared<std::vector<unsigned char>>(std::move(pixels.bytes));
  response.set_content_provider(
      bytes->size(), pixels.bits == 8 ? kPixels8Type : kPixels16Type,
      [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The server may ask for the body in pieces, each given by its offset and length.
        return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, length);
      });
}

void Refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(text::Printable(message) + "\n", "text/plain; charset=utf-8");
}

// A save goes to a plain file name in the directory the preview started in.
void CheckSaveName(const std::string& name) {
  // A leading dot is refused, which covers "." and ".." as well as hidden files. The length 3 is
  // passed so that the NUL belongs to the refused characters; without it the set would end before
  // the NUL.
  if (name.empty() || name.size() > 255 || name.front() == '.' ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw UsageError("save: give a file name without a folder, such as frame.png");
  }
}

}  // namespace

// Shared by the server's handler threads. `request`, `renderer` and `token` are set up here and
// `port` by Bind, before Serve; what changes while requests are answered is atomic or has a mutex.
// The renderer reads its first frame during construction, so a failure there leaves no server
// behind.
struct PreviewServer::State {
  explicit State(const PreviewRequest& started_with)
      : request(started_with), renderer(started_with.render), token(RandomToken()) {}

  PreviewRequest request;
  PreviewRenderer renderer;
  std::string token;
  httplib::Server server;
  int port = 0;
  // The newest render's number; an older render stops.
  std::atomic<std::uint64_t> latest{0};
  // Also asked by a running render, which therefore ends early when the server is stopped.
  std::atomic<bool> stopping{false};
  // Lets one render or save run at a time. Layer does not take it and relies on the renderer's own
  // lock.
  std::mutex rendering;
  // Guards `serving`, and makes Serve's look at `stopping` and its setting of `serving` one step
  // as Stop sees it.
  std::mutex serving_mutex;
  bool serving = false;  // between Serve's start and its end

  // Host, Origin and token; a message for what is refused.
  std::string Refusal(const httplib::Request& http) const {
    const std::string own[] = {"127.0.0.1:" + std::to_string(port),
                               "localhost:" + std::to_string(port)};
    const auto is_own = [&own](const std::string& value, const char* scheme) {
      return std::any_of(std::begin(own), std::end(own),
                         [&](const std::string& host) { return value == scheme + host; });
    };
    // A missing Host is refused like a repeated one, since neither names one server.
    if (http.get_header_value_count("Host") != 1 || !is_own(http.get_header_value("Host"), "")) {
      return "the Host is not this server";
    }
    const std::size_t origins = http.get_header_value_count("Origin");
    // No Origin is accepted, because browsers leave it out when a page is simply opened. One that
    // is there has to be this server's, with the http scheme.
    if (origins > 1 || (origins == 1 && !is_own(http.get_header_value("Origin"), "http://"))) {
      return "the Origin is not this server";
    }
    const std::size_t in_query = http.get_param_value_count("token");
    const std::size_t in_header = http.get_header_value_count("X-Voxamere-Token");
    // The sum must be 1: with none there is nothing to check, and with two it would be open which
    // one counts.
    if (in_query + in_header != 1) return "give the token of the address the preview printed";
    const std::string given =
        in_query == 1 ? http.get_param_value("token") : http.get_header_value("X-Voxamere-Token");
    if (!SameSecret(given, token)) return "the token is not this preview's";
    return "";
  }

  PreviewView View(const json& body) const {
    return ReadView(request, body, renderer.full_width(), renderer.full_height());
  }

  // Runs `answer` on the parsed body, mapping failures to their status.
  void Answer(const httplib::Request& http, httplib::Response& response,
              const std::function<void(const json&)>& answer) {
    try {
      // With exceptions off, text that does not parse, an empty body included, comes back as a
      // discarded value, which the next line turns into a 400.
      const json body = json::parse(http.body, nullptr, false);
      if (body.is_discarded()) throw UsageError("the request is not JSON");
      // Handlers are tried in order, so the narrow ones below stand before std::exception, which
      // would otherwise take running out of memory too and lose its advice.
      answer(body);
    } catch (const UsageError& e) {
      Refuse(response, 400, e.what());
    } catch (const io::RequestError& e) {
      Refuse(response, 400, e.what());
    } catch (const std::bad_alloc&) {
      Refuse(response, 500, kOutOfMemoryAdvice);
    } catch (const std::exception& e) {
      Refuse(response, 500, e.what());
    }
  }

  // The view is turned into command-line words and these are parsed again, so the picture comes
  // from the very command that X-Command-Line reports. The number is published before the wait for
  // `rendering`: that is how a new request makes the render holding the lock give it up.
  void Render(const json& body, httplib::Response& response) {
    const auto asked = std::chrono::steady_clock::now();
    const std::vector<std::string> words = RenderWords(request, View(body));
    const RenderRequest render = ParseRenderWords(words);
    const auto parsed = std::chrono::steady_clock::now();
    // The page numbers its requests, which may come on several connections
    // out of order; without a number a request is the newest.
    const auto given = body.find("request");
    // Negative numbers, fractions and strings are refused here, before the value is read as
    // unsigned.
    if (given != body.end() && !given->is_number_unsigned()) {
      throw UsageError("request: the page's count of its renders");
    }
    std::uint64_t number = given != body.end() ? given->get<std::uint64_t>() : latest + 1;
    // Raises `latest` to this number but never lowers it. With latest 5 and number 7 the exchange
    // stores 7; if another thread stored 9 meanwhile, it fails, `seen` becomes 9 and the loop
    // ends. Number 7 is then already superseded.
    for (std::uint64_t seen = latest;
         number > seen && !latest.compare_exchange_weak(seen, number);) {
    }
    // Reads atomics only, so it can be asked during the render without a lock. An equal number
    // does not supersede.
    const auto superseded = [this, number] { return stopping || latest > number; };
    const std::lock_guard<std::mutex> lock(rendering);
    const auto start = std::chrono::steady_clock::now();
    PreviewPixels pixels;
    PreviewTimings timings;
    try {
      // A newer request may have come during the wait for the lock; then nothing is rendered at
      // all.
      if (!superseded()) pixels = renderer.Render(render, superseded, timings);
    } catch (const RenderError&) {
      // An error from a superseded render is taken as its cancellation and answered with the 409
      // below. Others go on to Answer.
      if (!superseded()) throw;
    }
    // Asked once more after the render, so a picture finished too late is dropped instead of sent.
    if (superseded()) return Refuse(response, 409, "superseded by a newer render");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    response.set_header("X-Command-Line", PercentEncoded(ShellLine(words)));
    response.set_header("X-Render-Ms", std::to_string(ms));
    const auto ms_between = [](auto from, auto to) {
      return std::to_string(std::chrono::duration<double, std::milli>(to - from).count());
    };
    // The wait entry runs from the end of parsing to getting the `rendering` lock, so it shows the
    // time spent behind another render.
    response.set_header("Server-Timing", "parse;dur=" + ms_between(asked, parsed) +
                                             ", wait;dur=" + ms_between(parsed, start) +
                                             ", read;dur=" + std::to_string(timings.read) +
                                             ", render;dur=" + std::to_string(timings.render) +
                                             ", encode;dur=" + std::to_string(timings.encode));
    SendPixels(std::move(pixels), response);
  }

  // Without the `rendering` lock, a layer need not wait for a running render, only for a read of
  // the caches.
  void Layer(const json& body, httplib::Response& response) {
    const std::string which = body.value("which", "input");
    if (which != "input" && which != "drop") throw UsageError("which: input or drop");
    const RenderRequest render = ParseRenderWords(RenderWords(request, View(body)));
    SendPixels(renderer.Layer(render, which == "drop"), response);
  }

  // The full frame, through `render` itself; an existing file is kept.
  void Save(const json& body, httplib::Response& response) {
    const auto name = body.find("name");
    if (name == body.end() || !name->is_string()) throw UsageError("save: give a file name");
    CheckSaveName(name->get<std::string>());
    PreviewView view = View(body);
    // An empty downsample leaves the page's reduced size out, so the file is saved at full size.
    view.downsample.clear();
    const std::vector<std::string> words = RenderWords(request, view, name->get<std::string>());
    RenderRequest render = ParseRenderWords(words);
    render.quiet = true;
    render.no_overwrite = true;
    {
      // Previews wait while a save runs. The save takes no number, so a newer render does not
      // supersede it.
      const std::lock_guard<std::mutex> lock(rendering);
      RunRender(render);
    }
    response.set_content(json{{"saved", render.output}, {"command", ShellLine(words)}}.dump(),
                         "application/json");
  }
};

PreviewServer::PreviewServer(const PreviewRequest& request)
    : state_(std::make_unique<State>(request)) {
  // The handlers below keep this reference. It stays valid because the state lives on the heap and
  // the server holding the handlers is part of it.
  State& s = *state_;
  s.server.set_payload_max_length(kLargestBody);
  // Runs before routing, so the check covers each route below without being repeated there.
  // Unhandled lets the request go on to its route.
  s.server.set_pre_routing_handler([&s](const httplib::Request& http, httplib::Response& response) {
    const std::string refusal = s.Refusal(http);
    if (refusal.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Refuse(response, 403, refusal);
    return httplib::Server::HandlerResponse::Handled;
  });
  s.server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    // The token stands in the page's address; no-referrer keeps that address out of the Referer
    // header of requests the page causes.
    response.set_header("Referrer-Policy", "no-referrer");
  });
  s.server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    // The page's own script and styles, and pictures it made itself: nothing else.
    response.set_header(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "img-src blob: data:; connect-src 'self'; frame-ancestors 'none'");
    response.set_content(std::string(PreviewPage()), "text/html; charset=utf-8");
  });
  s.server.Get("/state", [&s](const httplib::Request&, httplib::Response& response) {
    json state = PageState(s.request, s.renderer.full_width(), s.renderer.full_height());
    // An empty object asks for no changes from the page, so this is the command for the starting
    // view.
    state["command"] = ShellLine(RenderWords(s.request, s.View(json::object())));
    // A page opened again counts on from the renders before it.
    state["renders"] = s.latest.load();
    response.set_content(state.dump(), "application/json");
  });
  s.server.Post("/render", [&s](const httplib::Request& http, httplib::Response& response) {
    s.Answer(http, response, [&](const json& body) { s.Render(body, response); });
  });
  s.server.Post("/layer", [&s](const httplib::Request& http, httplib::Response& response) {
    s.Answer(http, response, [&](const json& body) { s.Layer(body, response); });
  });
  s.server.Post("/save", [&s](const httplib::Request& http, httplib::Response& response) {
    s.Answer(http, response, [&](const json& body) { s.Save(body, response); });
  });
}

// Defined here because deleting the state needs the complete type, which the header only declares.
PreviewServer::~PreviewServer() = default;

// Has to come before Serve and Address, which use the bound socket and the port. Both ways of
// binding end in one value, where -1 means failure.
void PreviewServer::Bind(int port) {
  State& s = *state_;
  s.port = port == 0 ? s.server.bind_to_any_port("127.0.0.1")
                     : (s.server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (s.port <= 0) {
    throw RenderError("cannot listen on 127.0.0.1" +
                      (port == 0 ? std::string() : ":" + std::to_string(port)) + ": " +
                      std::strerror(errno));
  }
}

int PreviewServer::port() const {
  return state_->port;
}

const std::string& PreviewServer::token() const {
  return state_->token;
}

std::string PreviewServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->token;
}

void PreviewServer::Serve() {
  State& s = *state_;
  {
    const std::lock_guard<std::mutex> lock(s.serving_mutex);
    // If Stop came first, Serve returns without listening; if not, `serving` is set under the same
    // lock and Stop knows it has to wait.
    if (s.stopping) return;
    s.serving = true;
  }
  // Blocks until the server is stopped. The lock is not held here, or Stop could never get it.
  s.server.listen_after_bind();
  const std::lock_guard<std::mutex> lock(s.serving_mutex);
  s.serving = false;
}

// The server can only be stopped once it listens: a Stop that comes first
// waits for that, or keeps Serve from starting.
void PreviewServer::Stop() {
  State& s = *state_;
  {
    const std::lock_guard<std::mutex> lock(s.serving_mutex);
    s.stopping = true;
    if (!s.serving) return;
  }
  while (!s.server.is_running()) {
    {
      const std::lock_guard<std::mutex> lock(s.serving_mutex);
      // Listening can end by itself before or between these looks. Without this check the loop
      // would then wait forever for a server that no longer runs.
      if (!s.serving) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.server.stop();
}

int RunPreview(const PreviewRequest& request) {
  // A browser that closes a connection early is no reason to end.
  std::signal(SIGPIPE, SIG_IGN);
  PrintNotices(request.render.settings);
  PreviewServer server(request);
  server.Bind(request.port);
  const InterruptCatcher interrupts;
  // Lets the main thread leave its loop when Serve returns without a Ctrl-C.
  std::atomic<bool> served{false};
  std::thread serving([&] {
    server.Serve();
    served = true;
  });
  std::printf("voxamere preview: open %s in a browser; Ctrl-C stops\n", server.Address().c_str());
  // Output to a pipe is buffered, and the address has to be readable while the server runs.
  std::fflush(stdout);
  while (!InterruptRequested() && !served)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  // The thread uses `server` and `served`, so it has to end before they do; destroying a thread
  // that was not joined would also end the program.
  serving.join();
  std::fprintf(stderr, "voxamere preview: stopped\n");
  return kExitOk;
}

}  // namespace vox::cli
