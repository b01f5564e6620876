/*
 * Gives each test its own fresh temporary folder, deleted with everything in it when the TempDir
 * object is destroyed. It also has helpers to write, read and list files there, and to run one
 * host command the way the page does, catching the responder's answer.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards, and small file helpers.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_table.h"

namespace kestrio::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing six X's in place, so the pattern is copied into a writable,
    // NUL-terminated buffer. If it fails, the process aborts instead of throwing.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrio-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) std::abort();
    path_ = buffer.data();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // Owner rwx is restored on the top folder only, so a test that took away write permission
    // there can still have the contents removed. Errors from both steps are ignored.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  // Missing parent folders are made first, so write_text(dir / "a/b.txt", ...) works in an empty
  // folder. Binary mode writes "\n" unchanged.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  // A missing file leaves `in` unopened and yields an empty string, the same result as an empty
  // file.
  buffer << in.rdbuf();
  return buffer.str();
}

// Every regular file under `root`, as paths relative to it, sorted.
inline std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The first error ends the walk. A missing root gives an empty list. Entries come back relative
  // to root, such as "sub/a.txt".
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Calls one command of `table` as the page would; the answer's value, or its error text.
inline Result<Json> call_command(const host::CommandTable& table, host::Services& services, framework::App& app,
                                 std::string name, std::string args_json) {
  // The responder writes these locals by reference, so only an answer given before
  // dispatch_command returns is counted.
  bool ok = false, answered = false;
  std::string text;
  framework::Invoke invoke;
  invoke.command = std::move(name);
  // args_json must be valid JSON, because the parse result is dereferenced without a check.
  invoke.args = *framework::RawArgs::parse(std::move(args_json));
  invoke.window_label = "main";
  invoke.responder = framework::Responder([&](bool resolved, std::string answer) {
    answered = true;
    ok = resolved;
    text = std::move(answer);
  });
  // The checks run in this order: unhandled command, no answer, rejected answer (its text becomes
  // the error), and only then the answer text is parsed as JSON.
  if (!host::dispatch_command(table, services, std::move(invoke), app)) return fail("not handled");
  if (!answered) return fail("not answered");
  if (!ok) return fail(text);
  return Json::parse(text);
}

}  // namespace kestrio::testing
