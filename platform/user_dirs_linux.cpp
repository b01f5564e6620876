/*
 * Reads the raw text of user-dirs.dirs, from config_home when one is given and from home/.config
 * otherwise; a file that cannot be opened, or read within 64 KiB, yields nothing.
 */
#include <fcntl.h>

#include "platform/beneath.h"
#include "platform/user_dirs.h"

namespace kestrio::platform {

namespace fs = std::filesystem;

std::optional<std::string> read_user_dirs(const fs::path& home, const std::optional<fs::path>& config_home) {
  constexpr std::size_t kMaxSize = 64 * 1024;
  auto file = config_home ? open_file_below(*config_home, "user-dirs.dirs", O_RDONLY)
                          : open_file_below(home, fs::path(".config") / "user-dirs.dirs", O_RDONLY);
  if (!file) return std::nullopt;
  auto text = read_to_end(file->get(), kMaxSize);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace kestrio::platform
