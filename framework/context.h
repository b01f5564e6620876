#pragma once
// The fixed description of the application that the framework builds from.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrio::framework {

struct EmbeddedFile {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html"
  std::span<const std::uint8_t> brotli;  // the file, Brotli-compressed
};

struct WindowSettings {
  std::string label;
  std::string url;  // path of the entry page in the embedded table
  std::string title;
  bool fullscreen = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  int width = 800, height = 600;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  // The framework's own commands the window may call, resolved by window label.
  std::vector<std::pair<std::string, std::set<std::string>>> allowed_commands;
  std::span<const EmbeddedFile> files;

  const EmbeddedFile* find_file(std::string_view path) const {
    for (const auto& f : files) {
      if (f.path == path) return &f;
    }
    return nullptr;
  }
  bool allows(std::string_view window, std::string_view command) const {
    for (const auto& [label, commands] : allowed_commands) {
      if (label == window && commands.contains(std::string(command))) return true;
    }
    return false;
  }
};

}  // namespace kestrio::framework
