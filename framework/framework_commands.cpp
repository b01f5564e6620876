/*
 * Runs the framework's own commands for a window after two gates. A name missing from the fixed
 * name-to-permission table is reported as not found, and a name the context does not allow for
 * that window label is refused. Allowed commands read their arguments as raw JSON text from
 * RawArgs and act through the FrameworkTarget the backend supplies, while app queries answer from
 * the context. Allowed dialog and fs names have no branch and end at the final not-found reply.
 */
#include "framework/framework_commands.h"

#include <map>

#include "framework/bridge.h"
#include "framework/json_scan.h"

namespace kestrio::framework {

namespace {

// The permission that would allow each framework command.
const std::map<std::string, std::string>& permissions() {
  // Besides naming known commands, the table supplies the permission text added to refusal
  // messages.
  static const std::map<std::string, std::string> table = {
      {"app.name", "core:app:allow-name"},
      {"app.version", "core:app:allow-version"},
      {"app.identifier", "core:app:allow-identifier"},
      {"event.listen", "core:event:allow-listen"},
      {"event.unlisten", "core:event:allow-unlisten"},
      {"event.emit", "core:event:allow-emit"},
      {"event.emit_to", "core:event:allow-emit-to"},
      {"window.title", "core:window:allow-title"},
      {"window.is_fullscreen", "core:window:allow-is-fullscreen"},
      {"window.is_focused", "core:window:allow-is-focused"},
      {"window.is_visible", "core:window:allow-is-visible"},
      {"window.is_decorated", "core:window:allow-is-decorated"},
      {"window.is_resizable", "core:window:allow-is-resizable"},
      {"window.is_always_on_top", "core:window:allow-is-always-on-top"},
      {"window.scale_factor", "core:window:allow-scale-factor"},
      {"window.inner_size", "core:window:allow-inner-size"},
      {"window.set_fullscreen", "core:window:allow-set-fullscreen"},
      {"window.close", "core:window:allow-close"},
      {"window.destroy", "core:window:allow-destroy"},
      {"window.hide", "core:window:allow-hide"},
      {"window.minimize", "core:window:allow-minimize"},
      {"window.set_position", "core:window:allow-set-position"},
      {"window.set_size", "core:window:allow-set-size"},
      {"dialog.message", "dialog:allow-message"},
      {"dialog.ask", "dialog:allow-ask"},
      {"dialog.confirm", "dialog:allow-confirm"},
      {"dialog.open", "dialog:allow-open"},
      {"dialog.save", "dialog:allow-save"},
      {"fs.read_file", "fs:allow-read-file"},
      {"fs.read_text_file", "fs:allow-read-text-file"},
      {"fs.read_dir", "fs:allow-read-dir"},
      {"fs.write_file", "fs:allow-write-file"},
  };
  return table;
}

// A missing key and a non-string value give different errors. For example, {"event":5} gives
// "invalid type for event, expected a string".
Result<std::string> text_arg(const RawArgs& args, const char* key) {
  auto raw = args.find(key);
  if (!raw) return fail(std::string("missing required key ") + key);
  auto text = read_json_string(*raw);
  if (!text) return fail(std::string("invalid type for ") + key + ", expected a string");
  return *text;
}

}  // namespace

std::string not_allowed_text(const std::string& command) {
  auto it = permissions().find(command);
  std::string text = command + " not allowed on window main";
  // Only a tabled command gets the permission sentence appended. Any other name yields just the
  // first sentence.
  if (it != permissions().end()) text += ". Permissions associated with this command: " + it->second;
  return text;
}

Result<Json> run_framework_command(const AppContext& context, const std::string& window, const std::string& command,
                                   const RawArgs& args, FrameworkTarget& target) {
  // The table check runs before the permission check, so a name outside the table is always
  // reported as not found, never as not allowed.
  if (!permissions().contains(command)) return fail(not_found_text(command));
  if (!context.allows(window, command)) return fail(not_allowed_text(command));

  if (command == "event.listen") {
    auto event = text_arg(args, "event");
    if (!event) return fail(event.error());
    return target.listen(*event);
  }
  if (command == "event.unlisten") {
    auto id = args.find("id");
    if (!id) return fail("missing required key id");
    try {
      // The raw id text is parsed and converted to int. A parse or conversion failure raised as
      // Json::exception becomes the integer error.
      target.unlisten(Json::parse(*id).get<int>());
    } catch (const Json::exception&) {
      return fail("invalid type for id, expected an integer");
    }
    return nullptr;
  }
  if (command == "event.emit" || command == "event.emit_to") {
    auto event = text_arg(args, "event");
    if (!event) return fail(event.error());
    Json payload = nullptr;
    // The payload is optional and is null when absent. emit and emit_to take the same path, and no
    // other argument is read.
    if (auto raw = args.find("payload")) {
      try {
        payload = Json::parse(*raw);
      } catch (const Json::exception&) {
        return fail("invalid payload");
      }
    }
    target.emit_event(*event, payload);
    return nullptr;
  }
  if (command == "window.set_fullscreen") {
    auto value = args.find("value");
    // The raw text is compared, so only the literals true and false pass. A quoted "true" or a 1
    // is refused.
    if (!value || (*value != "true" && *value != "false")) return fail("invalid args `value`: expected a boolean");
    auto done = target.set_fullscreen(*value == "true");
    if (!done) return fail(done.error());
    return nullptr;
  }
  if (command == "app.name") return context.product_name;
  if (command == "app.version") return context.version;
  if (command == "app.identifier") return context.identifier;
  // Strips the 7-character "window." prefix, so "window.is_focused" asks for "is_focused". Any
  // other tabled window name the context allows also reaches window_query this way.
  if (command.starts_with("window.")) return target.window_query(command.substr(7));
  // Allowed by the list but not offered by this framework.
  return fail(not_found_text(command));
}

}  // namespace kestrio::framework
