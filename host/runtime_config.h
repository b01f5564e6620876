#pragma once
// The effective configuration, built anew from the configuration file on every use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/json.h"

namespace kestrio::host {

struct Services;
class DriveMemory;

struct BlockedAppRule {
  std::string name;
  std::vector<std::string> process_contains;
  std::vector<std::string> title_contains;
  std::vector<std::string> path_contains;

  bool operator==(const BlockedAppRule&) const = default;
};

struct RuntimeConfig {
  std::string admin_password;
  std::string secret_exit_password;
  std::vector<BlockedAppRule> blocked_apps;
  bool blokapp = false;
};

// Finds, reads and parses the configuration file with the defaults applied;
// never fails. Once the file next to the executable (the drive's) was read,
// only that file counts, and while it cannot be read (the drive pulled) its
// last reading holds.
RuntimeConfig load_runtime_config(const Services& services);

// --- the pieces of the loader ---------------------------------------------------------------

inline constexpr std::string_view kConfigFileName = "kestrio.config.json";

// One rule as written in the file.
struct BlockedAppRuleFile {
  std::string name;
  std::vector<std::string> match_any;
  std::vector<std::string> process_contains;
  std::vector<std::string> title_contains;
  std::vector<std::string> path_contains;
};

// The file's record; an absent (or null) key is nothing.
struct RuntimeConfigFile {
  std::optional<std::string> admin_password;
  std::optional<std::string> secret_exit_password;
  std::optional<std::uint8_t> blokapp;
  std::optional<std::vector<BlockedAppRuleFile>> blocked_apps;
};

// Where the configuration is looked for.
struct ConfigSearch {
  std::optional<std::filesystem::path> exe;          // the running executable
  std::optional<std::filesystem::path> current_dir;  // the process's current folder
  std::string dev_subdir;                            // sub-folder of the current folder; empty: none
  std::filesystem::path dev_dir;                     // development folder; empty: none
};

// The candidate files in the order they are tried, each path once.
std::vector<std::filesystem::path> config_candidates(const ConfigSearch& search);
// Tries the candidates; writes the one line naming the file used to `console`.
RuntimeConfig load_runtime_config(const ConfigSearch& search, platform::Console& console);
// The same with the drive's file first: while the drive is in place, its file
// when it can be read (kept in `memory`); then, once a drive file was read,
// its last reading; the other candidates only while none ever was.
RuntimeConfig load_runtime_config(const ConfigSearch& search, bool drive_in_place, DriveMemory& memory,
                                  platform::Console& console);
// The effective configuration of a record (or of no file at all).
RuntimeConfig build_runtime_config(const std::optional<RuntimeConfigFile>& file);

// The line without its `//` comment; slashes inside JSON strings stay.
std::string strip_line_comment(std::string_view line);
// Removes the `//` comments of every line; CR LF counts as one line end.
std::string strip_comments(std::string_view text);
// Reads a file's text (comments already removed) strictly; nothing when unusable.
std::optional<RuntimeConfigFile> parse_runtime_config_file(std::string_view text);
// Trimmed, lower-cased, without empty entries; order and duplicates remain.
std::vector<std::string> normalize_patterns(const std::vector<std::string>& patterns);
// A rule ready for matching, or nothing when it names nothing or matches nothing.
std::optional<BlockedAppRule> to_blocked_app_rule(const BlockedAppRuleFile& rule);
// The ten built-in rules.
std::vector<BlockedAppRule> default_blocked_app_rules();

// The page's view of the switches: {"blokapp": 1} or {"blokapp": 0}.
Json get_app_runtime_flags(const Services& services);

}  // namespace kestrio::host
