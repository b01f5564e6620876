#pragma once
// The web-view application framework as the host sees it: the running
// application, its one window, events to the page and command calls from it.
// No OS or toolkit type appears here; the Linux backend lives in *_linux.cpp.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/invoke.h"
#include "framework/notice_window.h"
#include "framework/window_keeper.h"
#include "platform/json.h"
#include "platform/result.h"

namespace kestrio::framework {

struct AppContext;

// One key press or release as the window receives it while it holds the keyboard.
struct KeyEvent {
  bool press = true;
  unsigned keysym = 0;      // X keysym of the key (unshifted where the layout allows)
  unsigned keycode = 0;     // hardware code
  bool ctrl = false, shift = false, alt = false, super = false, altgr = false;
};

// Answers whether a key must be swallowed (true) before the page sees it.
using KeyFilter = std::function<bool(const KeyEvent&)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // The four set-up operations; each takes effect at once when called on the main thread.
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  // Takes the window off the screen at once (the display is told before this
  // returns); `show` brings it back.
  virtual Status hide() = 0;
  // Queues a close request; the page's close-requested listeners may refuse it.
  virtual Status request_close() = 0;
  // Routes every key the window receives through `filter`, and makes the window
  // hold the keyboard of the whole desktop while it is mapped. A hold that ends
  // by any other way than the program's `hide` is taken back as soon as it can
  // be, and `grab_lost` runs on the main thread once for each such loss.
  virtual void set_key_filter(KeyFilter filter, std::function<void()> grab_lost) = 0;
  // Keeps the window mapped, full screen (while the program wants it so), kept
  // above, over the whole screen and on top, for as long as the program shows
  // it: whatever another program takes away is asked back at once, and
  // `changed` runs on the main thread once for each such change that the
  // window manager gave back. What the window manager itself keeps from the
  // window by its rules is asked for once and not reported.
  virtual void keep_in_place(std::function<void(WindowChange)> changed) = 0;
};

class App {
 public:
  virtual ~App() = default;
  // The window with this label, or nothing.
  virtual Window* window(std::string_view label) = 0;
  // Queues the end of the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  // Sends an event with a JSON payload to the page. Callable from any thread.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Runs `work` on the main thread (queued). Callable from any thread.
  virtual void run_on_main(std::function<void()> work) = 0;
  // Runs `work` on the asynchronous task runtime (started on first use).
  virtual void spawn_task(std::function<void()> work) = 0;
  // The path resolver.
  virtual Result<std::filesystem::path> executable_dir() = 0;
  virtual Result<std::filesystem::path> download_dir() = 0;
};

// Why the page's web engine ended.
enum class EngineEndReason {
  crashed,       // it crashed or was killed
  memory_limit,  // it went over its memory limit
  ended,         // it was ended on purpose (by the program's own engine)
};

// One end of the page's web engine. The window loads the page again after it,
// unless the engine ends too often: then the window gives way to the notice.
struct EngineEnd {
  EngineEndReason reason = EngineEndReason::crashed;
  bool reloading = true;  // false: the notice is shown instead
};

// What the web view refused to the page or one of its frames.
enum class RefusedRequest {
  print,         // a print request (window.print(), a viewer's print button)
  file_chooser,  // a file chooser (a file field)
  download,      // a download (a download link, a viewer's save button, content it cannot show)
};

struct Refusal {
  RefusedRequest request = RefusedRequest::print;
  std::string address;  // what the download would have fetched; empty for the others
};

// What the application does with each command call of the page: true when it
// took the call over (and will answer it), false for a name it does not know.
using InvokeHandler = std::function<bool(Invoke&& call, App& app)>;
// Called once on the main thread when the window `main` exists.
using SetupHook = std::function<void(App& app)>;

struct Builder {
  SetupHook setup;
  InvokeHandler invoke;
  // The path resolver's download folder; without it, the process user's XDG
  // download folder. (The host's answer is the session user's, also in a copy
  // that runs as root on their behalf.)
  std::function<Result<std::filesystem::path>()> download_dir;
  // Whether the web processes run in the engine's sandbox.
  bool web_sandbox = true;
  // Told of each end of the page's web engine (on the main thread).
  std::function<void(const EngineEnd&)> engine_ended;
  // Shown in the window's place once the engine has ended too often; its
  // button (or closing it) calls `engine_notice_closed`, which ends the program.
  Notice engine_notice;
  std::function<void(App& app)> engine_notice_closed;
  // Told of each print request, file chooser and download that the web view
  // refused (on the main thread); nothing of them opens or is written.
  std::function<void(const Refusal&)> refused;
};

// Builds the application from the builder and the context and runs its event
// loop until exit; returns the exit code, or an error text when it could not be built.
Result<int> run(Builder builder, std::unique_ptr<AppContext> context);

}  // namespace kestrio::framework
