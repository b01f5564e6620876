// Prints how fast a command's arguments are read from the JSON text the page
// sends: a byte-array argument (a PDF of several megabytes as an array of
// numbers), and a call that carries 100,000 keys no command reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "framework/bridge.h"
#include "host/command_args.h"

namespace {

using namespace kestrio;

// The best of five runs of reading `message` and its arguments, in seconds.
template <typename Read>
double best_of_five(const std::string& message, Read read) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    std::string copy = message;
    auto start = std::chrono::steady_clock::now();
    auto request = framework::parse_request(std::move(copy));
    if (!request || !read(host::CommandArgs(request->name, request->args))) {
      std::fprintf(stderr, "reading failed\n");
      std::exit(1);
    }
    auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(end - start).count());
  }
  return best;
}

}  // namespace

int main() {
  constexpr size_t kBytes = 10 * 1024 * 1024;
  std::mt19937 random(7);
  std::string message = R"({"k":"key","t":"cmd","c":"save_pdf_to_app_folder","a":{"fileName":"x.pdf","fileData":[)";
  for (size_t i = 0; i < kBytes; ++i) {
    if (i) message += ',';
    message += std::to_string(random() % 256);
  }
  message += "]}}";
  double mb = static_cast<double>(message.size()) / 1e6;
  double best = best_of_five(message, [&](const host::CommandArgs& args) {
    auto name = args.text("fileName");
    auto data = args.bytes("fileData");
    return name && data && data->size() == kBytes;
  });
  std::printf("byte-array argument: %.1f MB of JSON text (%zu bytes) read in %.1f ms: %.0f MB/s\n", mb, kBytes,
              best * 1e3, mb / best);

  constexpr int kKeys = 100000;
  message = R"({"k":"key","t":"cmd","c":"log_event","a":{)";
  for (int i = 0; i < kKeys; ++i) message += "\"unknown_" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  message += R"("event":"x"}})";
  mb = static_cast<double>(message.size()) / 1e6;
  best = best_of_five(message, [](const host::CommandArgs& args) { return args.text("event").has_value(); });
  std::printf("unknown keys: %d keys (%.1f MB of JSON text) read in %.1f ms\n", kKeys, mb, best * 1e3);
  return 0;
}
