// The end of the page's web engine: WebKit tells the view when its web process
// is gone (killed, crashed, over its memory limit) and leaves the window with
// no page. The page is loaded again, so its own start-up decides what shows;
// an engine that keeps ending gets the notice instead of a loop.
#include <webkit2/webkit2.h>

#include <memory>

#include "framework/web_process_watch.h"
#include "framework/web_process_watch_linux.h"

namespace kestrio::framework {

namespace {

constexpr const char* kWatchKey = "kestrio-web-process-watch";

struct Watch {
  EngineEndActions actions;
  ReloadBudget budget = engine_reload_budget();
};

EngineEndReason reason_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return EngineEndReason::crashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return EngineEndReason::memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return EngineEndReason::ended;
  }
  return EngineEndReason::crashed;
}

// What follows an end, run on the next turn of the loop, outside the engine's
// own signal (loading the page starts a new web process).
struct Next {
  WebKitWebView* view;  // a reference of its own
  bool reload;
};

gboolean run_next(gpointer data) {
  std::unique_ptr<Next> next(static_cast<Next*>(data));
  if (auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(next->view), kWatchKey))) {
    const auto& action = next->reload ? watch->actions.reload : watch->actions.give_up;
    if (action) action();
  }
  g_object_unref(next->view);
  return G_SOURCE_REMOVE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->budget.used_up()) return;
  EngineEnd end{reason_of(reason), watch->budget.reload_after_end(g_get_monotonic_time() / 1000)};
  if (watch->actions.told) watch->actions.told(end);
  g_idle_add(run_next, new Next{static_cast<WebKitWebView*>(g_object_ref(view)), end.reloading});
}

}  // namespace

void watch_web_process(WebKitWebView* view, EngineEndActions actions) {
  auto* watch = new Watch{std::move(actions)};
  g_object_set_data_full(G_OBJECT(view), kWatchKey, watch,
                         [](gpointer data) { delete static_cast<Watch*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), watch);
}

}  // namespace kestrio::framework
