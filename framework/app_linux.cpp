// The framework over GTK 3 and WebKitGTK 4.1: one window with its web view,
// the embedded files on the "kestrio" scheme, the bridge with reply, events
// to the page, the close request, the keyboard grab and the task runtime.
#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/bridge.h"
#include "framework/bridge_script.h"
#include "framework/context.h"
#include "framework/desktop_focus_linux.h"
#include "framework/framework_commands.h"
#include "framework/keyboard_grab_linux.h"
#include "framework/task_runtime.h"
#include "framework/web_process_watch_linux.h"
#include "framework/window_keeper_linux.h"

namespace kestrio::framework {

namespace {

// kScheme serves the embedded files, kOrigin prefixes the entry page and bounds navigation,
// kHandler names the message channel, and kCloseEvent is the event whose listeners are asked
// before a close.
constexpr const char* kScheme = "kestrio";
constexpr const char* kOrigin = "kestrio://localhost";
constexpr const char* kHandler = "kestrio";
constexpr const char* kCloseEvent = "kestrio://close-requested";

// Runs `work` on the main loop; `work` is owned until it has run.
void on_main(std::function<void()> work) {
  // The copy on the heap belongs to GLib from here on; the destroy callback deletes it once it has
  // run, or when the source is dropped.
  auto* heap = new std::function<void()>(std::move(work));
  // With a null context this targets the default main context; when the calling thread already
  // owns it, GLib calls the work at once instead of queueing it.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // G_SOURCE_REMOVE makes the work run once.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Decodes in 64 KiB steps for as long as the decoder asks for more output; `ok` is true only on
// full success, so cut-off or broken data ends the loop with `ok` false.
std::string decompress(const EmbeddedFile& file, bool& ok) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t available_in = file.brotli.size();
  const uint8_t* next_in = file.brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::vector<uint8_t> buffer(1 << 16);
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // Keeps only what this step produced: the buffer's size minus the room left unused.
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - available_out);
  }
  ok = result == BROTLI_DECODER_RESULT_SUCCESS;
  BrotliDecoderDestroyInstance(state);
  return out;
}

class LinuxApp;

// Wraps one GTK window and its web view. `fullscreen_` and `above_` hold what the program asked
// for, and the window keeper reads them when it restores the window.
class LinuxWindow final : public Window {
 public:
  LinuxWindow(LinuxApp& app, const WindowSettings& settings) : app_(app), settings_(settings) {}
  std::string label() const override { return settings_.label; }
  Status set_fullscreen(bool on) override {
    // Every operation fails before `create` has made the GTK window.
    if (!window_) return fail("window is gone");
    if (on) gtk_window_fullscreen(window_);
    else gtk_window_unfullscreen(window_);
    // Recorded so that the keeper's callback restores what was last asked for.
    fullscreen_ = on;
    return {};
  }
  Status set_always_on_top(bool on) override {
    if (!window_) return fail("window is gone");
    gtk_window_set_keep_above(window_, on);
    above_ = on;
    return {};
  }
  Status show() override {
    if (!window_) return fail("window is gone");
    gtk_widget_show_all(GTK_WIDGET(window_));
    // The grab and the keeper are told the window is shown again, so they take up their work.
    grab_.window_shown(true);
    keeper_.window_shown(true);
    return {};
  }
  Status set_focus() override {
    if (!window_) return fail("window is gone");
    gtk_window_present(window_);
    return {};
  }
  Status hide() override {
    if (!window_) return fail("window is gone");
    // The grab and the keeper are told before the unmap, so this unmap is not taken for a loss
    // that must be reported or undone.
    grab_.window_shown(false);
    keeper_.window_shown(false);
    gtk_widget_hide(GTK_WIDGET(window_));
    // Flushing makes the display learn of the hide before this returns.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
    return {};
  }
  Status request_close() override;
  void set_key_filter(KeyFilter filter, std::function<void()> grab_lost) override {
    key_filter_ = std::move(filter);
    grab_.start(window_, std::move(grab_lost));
  }
  void keep_in_place(std::function<void(WindowChange)> changed) override {
    // The lambdas read the fields at every call, so a later `set_fullscreen` or
    // `set_always_on_top` changes what is asked back.
    keeper_.start(window_, [this] { return fullscreen_; }, [this] { return above_; }, std::move(changed));
  }

  void create(WebKitWebContext* context, WebKitUserContentManager* content, bool automation);
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk() const { return window_; }
  bool fullscreen() const { return fullscreen_; }
  const WindowSettings& settings() const { return settings_; }
  // Follows the desktop's active window: while the window holds the keyboard
  // the toolkit never sees it lose the focus, so the page is told here.
  void watch_active_window();
  // Every event of the program's windows passes here before the toolkit
  // delivers it: keys are judged whichever window of the program has them (a
  // select's open list holds the keyboard in the window's place), and the
  // keyboard's hold follows the program's own windows.
  // False when the event is swallowed.
  bool pass_event(GdkEvent* event);
  bool filter_key(GdkEventKey* event);
  void load_entry_page();
  // Takes the window off the screen for good and lets go of the keyboard, so
  // that a window shown in its place can be used.
  void give_way();

 private:
  LinuxApp& app_;
  WindowSettings settings_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  KeyFilter key_filter_;
  KeyboardGrab grab_;
  WindowKeeper keeper_;
  bool fullscreen_ = false;
  bool above_ = false;
  // Starts true, so the first change the page is told of is a blur.
  bool in_front_ = true;

  void active_window_changed();
};

class LinuxApp final : public App, public FrameworkTarget {
 public:
  // `key_` is made once per run; the bridge script carries it, and a request without it is refused
  // in `on_message`.
  LinuxApp(Builder builder, std::unique_ptr<AppContext> context)
      : builder_(std::move(builder)), context_(std::move(context)), key_(make_invoke_key()) {
    // Taken at start: once the drive is detached the link stops naming it.
    std::error_code ec;
    // A failure leaves `exe_` empty, which `executable_dir` reports as an unknown path.
    exe_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  }

  Result<int> run();

  // App
  Window* window(std::string_view label) override {
    // Only windows whose web view exists, that is after `create`, are found.
    for (auto& w : windows_) {
      if (w->label() == label && w->view()) return w.get();
    }
    return nullptr;
  }
  void exit(int code) override {
    // Queued on the main loop; before the loop runs only the code is stored.
    on_main([this, code] {
      exit_code_ = code;
      if (loop_) g_main_loop_quit(loop_);
    });
  }
  void emit(std::string_view event, const Json& payload) override {
    std::string name(event);
    // The payload is turned into text on the caller's thread; the scripts run on the main thread.
    std::string text = to_json_text(payload);
    on_main([this, name, text] { deliver(name, text); });
  }
  void run_on_main(std::function<void()> work) override { on_main(std::move(work)); }
  void spawn_task(std::function<void()> work) override { tasks_.spawn(std::move(work)); }
  Result<std::filesystem::path> executable_dir() override {
    if (exe_.empty() || !exe_.has_parent_path()) return fail("unknown path");
    return exe_.parent_path();
  }
  Result<std::filesystem::path> download_dir() override {
    if (builder_.download_dir) return builder_.download_dir();
    // GLib may have no download folder to give, and returns null then.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!dir) return fail("unknown path");
    return std::filesystem::path(dir);
  }

  // FrameworkTarget
  int listen(const std::string& event) override {
    // Ids start at 1, only grow and are never reused, so an old id never names a new listener.
    int id = ++last_listener_;
    listeners_[id] = event;
    return id;
  }
  void unlisten(int id) override { listeners_.erase(id); }
  // Delivers at once, without queueing.
  void emit_event(const std::string& event, const Json& payload) override { deliver(event, to_json_text(payload)); }
  Status set_fullscreen(bool on) override { return main_window().set_fullscreen(on); }
  Json window_query(const std::string& what) override;

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  EngineEndActions engine_actions(LinuxWindow& window);
  std::function<void(const Refusal&)> refusal_report() {
    return [this](const Refusal& refusal) {
      // The builder's hook is looked up at each refusal, so an empty hook makes the report do
      // nothing.
      if (builder_.refused) builder_.refused(refusal);
    };
  }
  void close_requested(LinuxWindow& window);
  void serve(WebKitURISchemeRequest* request);
  const AppContext& context() const { return *context_; }

 private:
  // Needs at least one window; `run` fails before the loop when there is none.
  LinuxWindow& main_window() { return *windows_.front(); }
  void deliver(const std::string& event, const std::string& payload_text);
  void finish_close(LinuxWindow& window) {
    if (GtkWindow* w = window.gtk()) gtk_widget_hide(GTK_WIDGET(w));
    // A close that went through always ends the loop with code 0.
    exit_code_ = 0;
    if (loop_) g_main_loop_quit(loop_);
  }

  Builder builder_;
  std::unique_ptr<AppContext> context_;
  std::string key_;
  std::filesystem::path exe_;
  // Held through pointers so each window's address stays fixed for the callbacks that capture it.
  std::vector<std::unique_ptr<LinuxWindow>> windows_;
  // Id to event name; the map is ordered, so listeners of one event are called in the order they
  // were added.
  std::map<int, std::string> listeners_;
  int last_listener_ = 0;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  TaskRuntime tasks_;
};

Status LinuxWindow::request_close() {
  // Always queued and always reported as done; the page may still refuse the close later.
  on_main([this] { app_.close_requested(*this); });
  return {};
}

bool LinuxWindow::pass_event(GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      // The filter answers true to swallow, so the result is turned round: false drops the event.
      return !filter_key(&event->key);
    case GDK_GRAB_BROKEN:
      // Broken by a grab of the program's own: that window holds the keyboard now.
      if (event->grab_broken.keyboard && event->grab_broken.grab_window) {
        grab_.own_window_took(event->grab_broken.grab_window);
      }
      return true;
    case GDK_UNMAP:
      // Any unmapped window of the program is reported, so the hold can come back from a closed
      // list.
      grab_.own_window_unmapped(event->any.window);
      return true;
    default:
      return true;
  }
}

bool LinuxWindow::filter_key(GdkEventKey* event) {
  // With no filter set, no key is swallowed.
  if (!key_filter_) return false;
  KeyEvent key;
  key.press = event->type == GDK_KEY_PRESS;
  key.keysym = event->keyval;
  key.keycode = event->hardware_keycode;
  key.ctrl = event->state & GDK_CONTROL_MASK;
  key.shift = event->state & GDK_SHIFT_MASK;
  key.alt = event->state & GDK_MOD1_MASK;
  // Either modifier bit counts as Super.
  key.super = event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK);
  key.altgr = event->state & GDK_MOD5_MASK;
  return key_filter_(key);
}

void LinuxWindow::load_entry_page() {
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + settings_.url).c_str());
}

void LinuxWindow::give_way() {
  key_filter_ = nullptr;  // no key is filtered, no grab taken again
  if (!window_) return;
  (void)hide();
  // Releases any grab on the seat, so the window shown in this one's place gets the keyboard and
  // pointer.
  gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_))));
}

void LinuxWindow::watch_active_window() {
  watch_desktop_active_window([this] { active_window_changed(); });
}

void LinuxWindow::active_window_changed() {
  GdkWindow* own = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!own || !view_) return;
  // The toolkit cannot see this, so the desktop's active window is compared with this window's own
  // id.
  bool in_front = desktop_active_window() == native_window_id(own);
  // Only a change is sent on; repeated notices with the same answer do nothing.
  if (in_front == in_front_) return;
  in_front_ = in_front;
  const char* script = in_front ? "window.dispatchEvent(new FocusEvent('focus'));"
                                : "window.dispatchEvent(new FocusEvent('blur'));";
  // No callback: the event is fired and its result is not awaited.
  webkit_web_view_evaluate_javascript(view_, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void LinuxWindow::create(WebKitWebContext* context, WebKitUserContentManager* content, bool automation) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_decorated(window_, settings_.decorations);
  gtk_window_set_resizable(window_, settings_.resizable);
  gtk_window_set_keep_above(window_, settings_.always_on_top);
  above_ = settings_.always_on_top;
  gtk_window_set_skip_taskbar_hint(window_, settings_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, settings_.skip_taskbar);
  int width = settings_.width, height = settings_.height;
  if (settings_.fullscreen) {
    // A window that may not be resized keeps its default size even in full
    // screen under some window managers: start it at the monitor's size.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // Falls back to the first monitor when the display names no primary one.
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      width = area.width;
      height = area.height;
    }
    gtk_window_fullscreen(window_);
    fullscreen_ = true;
  }
  gtk_window_set_default_size(window_, width, height);

  // All windows share one web context and one content manager, and with them the scheme, the
  // bridge script and the message handler.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", automation, nullptr));
  WebKitSettings* web = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(web, TRUE);
  webkit_settings_set_enable_developer_extras(web, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
  // Console lines go to stdout only while KESTRIO_CONSOLE is set, whatever its value.
  webkit_settings_set_enable_write_console_messages_to_stdout(web, g_getenv("KESTRIO_CONSOLE") != nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     // Requests for new windows are refused without looking at their address.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     // Decisions of other kinds, such as responses, are left to WebKit's default.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string origin = std::string(kOrigin) + "/";
                     bool own = uri.starts_with(origin) || uri.starts_with(std::string("blob:") + origin) ||
                                uri == "about:blank" || uri == "about:srcdoc";
                     if (own) webkit_policy_decision_use(decision);
                     else webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  // Script dialogs are never shown, also for frames that escaped the page's overrides.
  g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                     // Confirm and before-unload dialogs are answered no; returning TRUE marks
                     // every dialog as handled, so none appears.
                     if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
                         webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                       webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     // Returning null means no new web view is created, whatever the page asks.
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<LinuxWindow*>(self);
                     // A close from the window manager takes the same path as the page's own
                     // request; TRUE stops GTK from destroying the window.
                     w->app_.close_requested(*w);
                     return TRUE;
                   }),
                   this);

  refuse_native_dialogs(view_, app_.refusal_report());
  // The engine's ends are reported and answered through the actions built for this window.
  watch_web_process(view_, app_.engine_actions(*this));

  watch_active_window();
  // The active-window watch is set before the page loads and the window is shown.
  load_entry_page();
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void LinuxApp::serve(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The request's path is the key into the embedded files.
  const EmbeddedFile* file = context_->find_file(path);
  bool ok = false;
  std::string bytes;
  if (file) bytes = decompress(*file, ok);
  // A missing file and a file that cannot be decoded both answer "not found".
  if (!file || !ok) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The decoded text moves into a heap string that the GBytes owns and frees when its last
  // reference goes, so the data is not copied.
  auto* held = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(held->data(), held->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, std::string(file->content_type).c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only our own references are dropped; the response holds the stream and the stream holds the
  // bytes.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void LinuxApp::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Whatever is not a request of this run's page is refused before the command table.
  const auto refuse = [reply] { webkit_script_message_reply_return_error_message(reply, "request refused"); };
  // Anything but a string is refused before it is parsed.
  if (!jsc_value_is_string(value)) {
    refuse();
    return;
  }
  std::string message;
  // Taking the string as counted bytes keeps any NUL inside it, which a NUL-terminated copy would
  // cut off.
  if (GBytes* raw = jsc_value_to_string_as_bytes(value)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(raw, &size));
    if (data) message.assign(data, size);
    g_bytes_unref(raw);
  }
  auto request = parse_request(std::move(message));
  // Text that does not parse, or that lacks this run's key, is refused the same way.
  if (!request || !same_key(request->key, key_)) {
    refuse();
    return;
  }

  // Answers and error texts both travel as counted strings (see reply_text), so
  // they reach the page whole, NUL characters included.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  Responder responder([reply, js](bool ok, std::string text) {
    auto send = [reply, js, text = reply_text(ok, std::move(text))] {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      JSCValue* answer = jsc_value_new_string_from_bytes(js, bytes);
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      g_bytes_unref(bytes);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // Answers at once on the main loop's thread and queues the answer from any other thread.
    if (g_main_context_is_owner(g_main_context_default())) send();
    else on_main(std::move(send));
  });

  // Every request is taken as coming from the window "main".
  const std::string window = "main";
  if (request->framework_command) {
    // Framework commands run here and are answered before this returns.
    auto result = run_framework_command(*context_, window, request->name, request->args, *this);
    if (result) responder.resolve(*result);
    else responder.reject(result.error());
    return;
  }
  Invoke call{request->name, std::move(request->args), window, responder};
  // A name the handler does not take is rejected with a not-found text.
  if (!builder_.invoke(std::move(call), *this)) responder.reject(not_found_text(request->name));
}

EngineEndActions LinuxApp::engine_actions(LinuxWindow& window) {
  return {
      .told =
          [this](const EngineEnd& end) {
            // The builder's hook is looked up at each end, so an empty hook is allowed.
            if (builder_.engine_ended) builder_.engine_ended(end);
          },
      // The bridge's script is the content manager's: each new document gets it.
      .reload = [&window] { window.load_entry_page(); },
      .give_up =
          [this, &window] {
            // The window is hidden and lets go of the keyboard before the notice opens.
            window.give_way();
            open_notice(builder_.engine_notice, [this] {
              if (builder_.engine_notice_closed) builder_.engine_notice_closed(*this);
              else exit(1);
            });
          },
  };
}

void LinuxApp::deliver(const std::string& event, const std::string& payload_text) {
  for (auto& w : windows_) {
    // Windows whose view is not made yet are skipped.
    if (!w->view()) continue;
    for (const auto& [id, name] : listeners_) {
      if (name != event) continue;
      // Listeners are not tied to a window, so every view receives one call per matching listener
      // id.
      std::string script = "window.__kestrio && window.__kestrio.dispatch(" + std::to_string(id) + ", " +
                           to_json_text(Json(payload_text)) + ");";
      webkit_web_view_evaluate_javascript(w->view(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
}

// Every close request is put to the page, also while it still answers an
// earlier one (a page that builds a PDF answers late): each is an attempt of
// its own, which the page's guard refuses and logs.
void LinuxApp::close_requested(LinuxWindow& window) {
  // Collects the ids of every listener of the close event.
  Json ids = Json::array();
  for (const auto& [id, name] : listeners_) {
    if (name == kCloseEvent) ids.push_back(id);
  }
  // With no listener there is no one to ask, and the window closes at once.
  if (ids.empty()) {
    finish_close(window);
    return;
  }
  // The ids go as a JSON array: listeners 3 and 7 give closeRequested([3,7]).
  std::string body = "return await window.__kestrio.closeRequested(" + ids.dump() + ");";
  struct Pending {
    LinuxApp* app;
    LinuxWindow* window;
  };
  webkit_web_view_call_async_javascript_function(
      window.view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The pending data is owned here, so it is freed on every path out of the callback.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Only a true boolean keeps the window; false, undefined or any other value lets it close.
        bool prevented = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) {
          // A page that cannot answer keeps its window: closing is the page's call.
          prevented = true;
          g_error_free(error);
        }
        if (!prevented) pending->app->finish_close(*pending->window);
      },
      new Pending{this, &window});
}

// Answers about the main window only; an unknown question gets null.
Json LinuxApp::window_query(const std::string& what) {
  LinuxWindow& w = main_window();
  GtkWindow* gtk = w.gtk();
  if (what == "title") return w.settings().title;
  if (what == "is_fullscreen") return w.fullscreen();
  if (what == "is_focused") return gtk && gtk_window_is_active(gtk);
  if (what == "is_visible") return gtk && gtk_widget_get_visible(GTK_WIDGET(gtk));
  if (what == "is_decorated") return gtk && gtk_window_get_decorated(gtk);
  if (what == "is_resizable") return gtk && gtk_window_get_resizable(gtk);
  // Taken from the settings, not from later calls of `set_always_on_top`.
  if (what == "is_always_on_top") return w.settings().always_on_top;
  if (what == "scale_factor") return gtk ? gtk_widget_get_scale_factor(GTK_WIDGET(gtk)) : 1;
  if (what == "inner_size") {
    int width = 0, height = 0;
    if (gtk) gtk_window_get_size(gtk, &width, &height);
    return Json{{"width", width}, {"height", height}};
  }
  return nullptr;
}

Result<int> LinuxApp::run() {
  // Fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  g_set_prgname(context_->product_name.c_str());
  g_set_application_name(context_->product_name.c_str());

  bool automation = false;
#ifdef KESTRIO_AUTOMATION
  // Automation needs both the test build and KESTRIO_AUTOMATION set to exactly "1".
  automation = g_strcmp0(g_getenv("KESTRIO_AUTOMATION"), "1") == 0;
#endif

  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(web, builder_.web_sandbox ? TRUE : FALSE);
  webkit_web_context_register_uri_scheme(
      web, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<LinuxApp*>(self)->serve(request); }, this,
      nullptr);
  refuse_downloads(web, refusal_report());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Registered as secure and CORS-enabled, so pages on the scheme count as a secure context and
  // may fetch from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
  // The signal is detailed by the handler's name, so only messages to this handler reach
  // `on_message`.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<LinuxApp*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
  // The bridge script is added only to top-frame documents under the origin, and at document
  // start, before the page's own scripts run.
  const std::string allow = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string script = bridge_script(key_, kHandler);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

#ifdef KESTRIO_AUTOMATION
  // The test build alone: a script of the end-to-end tests that reports what
  // the page shows where no automation may drive it.
  if (const char* file = g_getenv("KESTRIO_TEST_PAGE_SCRIPT")) {
    gchar* text = nullptr;
    if (g_file_get_contents(file, &text, nullptr, nullptr)) {
      WebKitUserScript* probe = webkit_user_script_new(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
      webkit_user_content_manager_add_script(content, probe);
      webkit_user_script_unref(probe);
      g_free(text);
    }
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* app = static_cast<LinuxApp*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, app->context().product_name.c_str());
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                          auto* a = static_cast<LinuxApp*>(s);
                                          // An automation session gets the main window's existing
                                          // view instead of a new one.
                                          return a->main_window().view();
                                        }),
                                        app);
                     }),
                     this);
  }
#endif

  for (const auto& settings : context_->windows) {
    windows_.push_back(std::make_unique<LinuxWindow>(*this, settings));
  }
  // Checked before any window is created, since `main_window` needs at least one.
  if (windows_.empty()) return fail("the context declares no window");
  for (auto& w : windows_) w->create(web, content, automation);
  // Keys reach the program's key filter whichever of its windows has them.
  gdk_event_handler_set(
      [](GdkEvent* event, gpointer self) {
        // Every event of the process passes through the main window's check first; an event it
        // swallows never reaches GTK.
        if (static_cast<LinuxApp*>(self)->main_window().pass_event(event)) gtk_main_do_event(event);
      },
      this, nullptr);

  loop_ = g_main_loop_new(nullptr, FALSE);
  // The set-up hook runs on the loop's first turn, with the window in place.
  on_main([this] {
    if (builder_.setup) builder_.setup(*this);
  });
  // Runs until `exit` or `finish_close` ends the loop.
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  // The code last set by `exit` or `finish_close`.
  return exit_code_;
}

}  // namespace

Result<int> run(Builder builder, std::unique_ptr<AppContext> context) {
  // A missing context is refused before anything is built.
  if (!context) return fail("no application context");
  // The app lives on this stack frame for the whole event loop; callbacks that point to it must
  // not outlive this call.
  LinuxApp app(std::move(builder), std::move(context));
  return app.run();
}

}  // namespace kestrio::framework
