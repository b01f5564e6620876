// Prints how fast a command's byte-array argument is read from the JSON text
// the page sends (a PDF of several megabytes as an array of numbers).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "framework/bridge.h"
#include "host/command_args.h"

int main() {
  using namespace kestrio;
  constexpr size_t kBytes = 10 * 1024 * 1024;
  std::mt19937 random(7);
  std::string message = R"({"k":"key","t":"cmd","c":"save_pdf_to_app_folder","a":{"fileName":"x.pdf","fileData":[)";
  for (size_t i = 0; i < kBytes; ++i) {
    if (i) message += ',';
    message += std::to_string(random() % 256);
  }
  message += "]}}";
  const double mb = static_cast<double>(message.size()) / 1e6;

  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    std::string copy = message;
    auto start = std::chrono::steady_clock::now();
    auto request = framework::parse_request(std::move(copy));
    if (!request) return 1;
    host::CommandArgs args(request->name, request->args);
    auto name = args.text("fileName");
    auto data = args.bytes("fileData");
    auto end = std::chrono::steady_clock::now();
    if (!name || !data || data->size() != kBytes) {
      std::fprintf(stderr, "reading failed\n");
      return 1;
    }
    best = std::min(best, std::chrono::duration<double>(end - start).count());
  }
  std::printf("byte-array argument: %.1f MB of JSON text (%zu bytes) read in %.1f ms: %.0f MB/s\n", mb, kBytes,
              best * 1e3, mb / best);
  return 0;
}
