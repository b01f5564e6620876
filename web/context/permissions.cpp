#include "web/context/app_context.h"

namespace kestrio::web {

// "core:default", "core:window:allow-set-fullscreen", "dialog:allow-save" and
// "fs:allow-write-file", resolved to the framework commands this framework has.
// Closing, destroying, hiding, minimising, moving and resizing the window, the
// message, ask, confirm and open dialogs and every file read stay refused.
std::set<std::string> allowed_framework_commands() {
  return {
      "app.name",         "app.version",        "app.identifier",   "event.listen",
      "event.unlisten",   "event.emit",         "event.emit_to",    "window.title",
      "window.is_fullscreen", "window.is_focused", "window.is_visible", "window.is_decorated",
      "window.is_resizable", "window.is_always_on_top", "window.scale_factor", "window.inner_size",
      "window.set_fullscreen", "dialog.save",    "fs.write_file",
  };
}

}  // namespace kestrio::web
