#pragma once
// The web view's guards that live beside the window code: the end of the
// page's web engine, and the native dialogs and downloads the page may ask for.
#include <functional>

#include "framework/app.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace kestrio::framework {

struct EngineEndActions {
  std::function<void(const EngineEnd&)> told;  // the application's hook
  std::function<void()> reload;                // loads the entry page again
  std::function<void()> give_up;               // the window gives way to the notice
};

// Watches the view's web process for as long as the view lives: after each
// end `told`, then on the next turn of the loop `reload`, or, once the ends
// come too often (engine_reload_budget), `give_up` instead, and nothing for
// the ends after that.
void watch_web_process(WebKitWebView* view, EngineEndActions actions);

// Refuses every print request and file chooser of the view's page and its
// frames, and every response that it would download rather than show; each is
// reported to `refused`, nothing opens. The view's own context menu never
// shows (not reported: the page's own menu is the page's).
void refuse_native_dialogs(WebKitWebView* view, std::function<void(const Refusal&)> refused);

// Cancels every download of the context before anything is written, and
// reports each to `refused`.
void refuse_downloads(WebKitWebContext* context, std::function<void(const Refusal&)> refused);

}  // namespace kestrio::framework
