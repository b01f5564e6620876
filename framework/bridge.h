#pragma once
// The bridge's request format. The page posts one JSON text per call:
//   {"k": KEY, "t": "cmd" | "fw", "c": NAME, "a": {ARGS}}
// KEY is the per-run invoke key that only the top frame of the embedded page
// receives; "cmd" calls go to the application's command handler, "fw" calls to
// the framework's own commands behind the permission list.
#include <expected>
#include <string>

#include "framework/invoke.h"

namespace kestrio::framework {

struct Request {
  std::string key;
  bool framework_command = false;
  std::string name;
  RawArgs args;
};

// Splits a posted message; an error text for anything that is not a request.
std::expected<Request, std::string> parse_request(std::string message);

// A fresh random key for this run (hex text).
std::string make_invoke_key();

// Constant-time comparison of two keys.
bool same_key(const std::string& a, const std::string& b);

// The reply to a request, as the bridge object reads it: an answer is its JSON
// text; an error is "!" followed by the error text as a JSON string (no JSON
// text starts with "!"), which the bridge object turns into the rejection.
std::string reply_text(bool ok, std::string text);

// The text the page receives for a command name that nothing handles.
inline std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace kestrio::framework
