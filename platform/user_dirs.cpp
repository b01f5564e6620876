/*
 * Reads the XDG user-dirs text line by line to find the download folder, and chooses which home
 * the session user has. In xdg_download_dir each later matching line replaces an earlier result,
 * or clears it when it names the home itself. session_home uses the process's own HOME only when
 * the session user is unknown or is the effective user.
 */
#include "platform/user_dirs.h"

namespace kestrio::platform {

namespace fs = std::filesystem;

namespace {

// The shell-quoted value after `=`: "…" with backslash escapes.
std::optional<std::string> quoted_value(std::string_view rest) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string_view::npos || rest[i] != '=') return std::nullopt;
  i = rest.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos || rest[i] != '"') return std::nullopt;
  std::string value;
  for (++i; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') return value;
    // A backslash makes the next character literal. A backslash at the very end is kept as it is.
    if (c == '\\' && i + 1 < rest.size()) c = rest[++i];
    value.push_back(c);
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<fs::path> xdg_download_dir(std::string_view text, const fs::path& home) {
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
  std::optional<fs::path> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || !line.substr(first).starts_with(key)) continue;
    auto value = quoted_value(line.substr(first + key.size()));
    if (!value) continue;
    fs::path dir;
    // "$HOME" must be a whole word. "$HOMEX/a" fails here and does not start with '/', so the line
    // is skipped.
    if (value->starts_with("$HOME") && (value->size() == 5 || (*value)[5] == '/')) {
      // Leading slashes are dropped so that home / rest appends to home instead of replacing it.
      // "$HOME//Pobrane" gives home/Pobrane.
      std::string rest = value->substr(5);
      while (rest.starts_with('/')) rest.erase(0, 1);
      dir = rest.empty() ? home : home / rest;
    } else if (value->starts_with('/')) {
      dir = *value;
    } else {
      continue;
    }
    // Appending "" gives both paths a trailing separator, so "/home/a" and "/home/a/" compare
    // equal.
    if ((dir.lexically_normal() / "") == (home.lexically_normal() / ""))
      found.reset();
    else
      found = dir;
  }
  return found;
}

std::optional<fs::path> session_home(const std::optional<std::string>& own_home, const Result<SessionUser>& user,
                                     std::uint32_t effective_uid) {
  // When the session user cannot be found, the process is taken to be that user.
  bool own = !user || user->uid == effective_uid;
  if (own && own_home) return fs::path(*own_home);
  if (user && !user->home.empty()) return user->home;
  return std::nullopt;
}

}  // namespace kestrio::platform
