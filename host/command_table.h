#pragma once
// The table of the page's commands: name, how it runs, and the body that reads
// its arguments and answers a JSON value or an error text.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "host/command_args.h"
#include "host/services.h"
#include "platform/json.h"
#include "platform/result.h"

namespace kestrio::host {

struct CallContext {
  Services& services;
  framework::App& app;
};

using CommandBody = std::function<Result<Json>(const CommandArgs& args, CallContext& call)>;

// A body that writes its answer's JSON text itself, where the order of an
// object's keys or the exact form of a number matters.
using JsonTextBody = std::function<Result<std::string>(const CommandArgs& args, CallContext& call)>;

enum class Runs { sync, task };

struct Command {
  std::string name;
  Runs runs;
  CommandBody body;
  JsonTextBody text_body = {};  // answers in place of `body` when set
};

class CommandTable {
 public:
  void add(std::string name, CommandBody body) { add(std::move(name), Runs::sync, std::move(body)); }
  void add(std::string name, Runs runs, CommandBody body);
  void add_json_text(std::string name, JsonTextBody body);
  // Exact match, letter case included.
  const Command* find(std::string_view name) const;
  size_t size() const { return commands_.size(); }

 private:
  std::vector<Command> commands_;
};

// The program's table, with every command whose body exists.
CommandTable build_command_table();

// Hands one call to its command: false (not handled) for a name not in the
// table; otherwise reads the arguments, runs the body on the calling thread or
// as a task, and answers through the call's responder.
bool dispatch_command(const CommandTable& table, Services& services, framework::Invoke&& call,
                      framework::App& app);

}  // namespace kestrio::host
