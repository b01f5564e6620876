#pragma once
// The framework's own commands that the page may call (window, events, app
// queries), behind the context's permission list.
#include <string>

#include "framework/context.h"
#include "framework/invoke.h"
#include "platform/json.h"
#include "platform/result.h"

namespace kestrio::framework {

// What the framework commands act on; the backend implements it.
class FrameworkTarget {
 public:
  virtual ~FrameworkTarget() = default;
  virtual int listen(const std::string& event) = 0;
  virtual void unlisten(int id) = 0;
  virtual void emit_event(const std::string& event, const Json& payload) = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Json window_query(const std::string& what) = 0;
};

// The text for a framework command that the window may not call.
std::string not_allowed_text(const std::string& command);

// Checks the permission list for `window`, then runs the command.
Result<Json> run_framework_command(const AppContext& context, const std::string& window, const std::string& command,
                                   const RawArgs& args, FrameworkTarget& target);

}  // namespace kestrio::framework
