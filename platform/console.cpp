#include "platform/console.h"

#include <cstdio>
#include <mutex>

namespace kestrio::platform {

namespace {

// Each text goes out in one piece, so lines of different threads do not mix.
class StdConsole final : public Console {
 public:
  void out(std::string_view text) override { put(stdout, text); }
  void err(std::string_view text) override { put(stderr, text); }

 private:
  void put(std::FILE* stream, std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
  std::mutex mutex_;
};

}  // namespace

Console& system_console() {
  static StdConsole console;
  return console;
}

}  // namespace kestrio::platform
