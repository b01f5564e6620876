#pragma once
// One command call of the page as the framework hands it to the application.
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace kestrio::framework {

// The one answer to a call. Thread-safe: it may be sent from a task worker;
// the framework hands it to the page on the main thread.
class Responder {
 public:
  using Send = std::function<void(bool ok, std::string text)>;
  Responder() = default;
  explicit Responder(Send send) : send_(std::make_shared<Send>(std::move(send))) {}
  // Resolves the page's promise with `value`.
  void resolve(const Json& value) { finish(true, to_json_text(value)); }
  // Resolves with a JSON text the caller already made.
  void resolve_json_text(std::string text) { finish(true, std::move(text)); }
  // Rejects the page's promise with a plain text.
  void reject(std::string text) { finish(false, std::move(text)); }

 private:
  void finish(bool ok, std::string text) {
    if (!send_) return;
    auto send = std::move(send_);
    (*send)(ok, std::move(text));
  }
  std::shared_ptr<Send> send_;
};

// The arguments object as sent: each member's key with the raw JSON text of its
// value, in the order sent (of a repeated key, the last value counts). Values are
// decoded only when a command reads them, so a large byte array is never built
// into a generic JSON tree.
class RawArgs {
 public:
  RawArgs() = default;
  // Indexes the JSON object text[begin, end); an error text when it is not an object.
  static std::expected<RawArgs, std::string> parse(std::string text, size_t begin, size_t end);
  static std::expected<RawArgs, std::string> parse(std::string text) {
    size_t n = text.size();
    return parse(std::move(text), 0, n);
  }
  // Indexes the JSON object that starts at text[begin] without owning the
  // text (see `adopt`); gives the arguments and the offset after the object.
  static std::expected<std::pair<RawArgs, size_t>, std::string> parse_at(std::string_view text, size_t begin);
  // Takes over the text that `parse_at` indexed.
  void adopt(std::string text) { text_ = std::move(text); }
  // The raw JSON text of the last member named `key`, or nothing when absent.
  std::optional<std::string_view> find(std::string_view key) const;

 private:
  struct Member {
    std::string key;
    size_t begin, end;  // value span in text_
  };
  std::string text_;
  std::vector<Member> members_;
};

struct Invoke {
  std::string command;
  RawArgs args;
  std::string window_label;
  Responder responder;
};

}  // namespace kestrio::framework
