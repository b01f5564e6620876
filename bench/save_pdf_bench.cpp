// Prints how long save_pdf_to_app_folder takes to store a 10 MiB PDF into
// Downloads and the work folder (the host's file work alone, without the page
// and the bridge; see save_pdf_e2e_bench.mjs for the whole path).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "host/fakes.h"
#include "storage/pdf_commands.h"

int main() {
  using namespace kestrio;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kestrio-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path root = pattern;

  host::FakeServices fakes;
  fakes.exe.exe = root / "usb" / "kestrio";
  fakes.env.vars["USERPROFILE"] = (root / "home").string();
  fs::create_directories(root / "usb");

  std::vector<std::uint8_t> pdf(10 * 1024 * 1024);
  std::mt19937 random(7);
  for (auto& b : pdf) b = static_cast<std::uint8_t>(random());

  std::vector<double> times;
  for (int round = 0; round < 7; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto saved = storage::save_pdf_to_app_folder(fakes.services, "Egzamin_A1.pdf", pdf);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("save_pdf_to_app_folder, 10 MiB into two files (%s): min %.1f ms, median %.1f ms, max %.1f ms\n",
              root.c_str(), times.front(), times[times.size() / 2], times.back());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
