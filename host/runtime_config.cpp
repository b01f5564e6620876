/*
 * Finds, reads and strictly parses the JSON configuration file and turns it into the effective
 * RuntimeConfig. config_candidates lists the folders to search in order, each path once.
 * read_candidate reads a small UTF-8 file, strip_comments removes `//` comments, and
 * parse_runtime_config_file parses through StrictSax, which records repeated keys so they can be
 * rejected. build_runtime_config then fills in the defaults. The drive-aware loader keeps the
 * drive file's last good reading in the DriveMemory that program_drive_memory shares across calls.
 */
#include "host/runtime_config.h"

#include <map>
#include <set>

#include "host/services.h"
#include "platform/text.h"
#include "storage/file_io.h"

namespace kestrio::host {

namespace fs = std::filesystem;

namespace {

// A configuration file is a few kilobytes; anything far larger is not one and
// is passed over instead of being read at every check of the monitor.
constexpr std::size_t kMaxConfigBytes = 1 << 20;
// Deeper nesting than this is not a configuration file either.
constexpr std::size_t kMaxDepth = 128;

// Builds a JSON tree like the library's own reader, and notes every key that an
// object repeats (the tree keeps the last value).
class StrictSax final : public nlohmann::json_sax<Json> {
 public:
  Json root;
  // Keyed by the address of each object's storage; repeats_any later looks it up from the finished
  // tree through get_ptr.
  std::map<const Json::object_t*, std::set<std::string>> repeated;

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  // Returning false stops sax_parse, which then reports failure; binary values therefore reject
  // the file.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    auto& object = stack_.back()->get_ref<Json::object_t&>();
    // Checked before the member is reused. For {"a":1,"a":2}, "a" is recorded and the second value
    // overwrites the first in the same slot.
    if (object.contains(k)) repeated[&object].insert(k);
    // operator[] inserts a null member when the key is new; the next value or container is stored
    // there.
    slot_ = &object[k];
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Any syntax error aborts the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A value becomes the root when no container is open, is appended when the innermost container
  // is an array, and otherwise fills the slot of the last key. Its address is returned so open can
  // push it.
  Json* place(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool value(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json container) {
    // With kMaxDepth 128, a container opened while 128 are already open is refused, so the 129th
    // level fails the parse.
    if (stack_.size() >= kMaxDepth) return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }

  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
};

// True only when one of the given keys was repeated directly in this object; other repeated keys
// are tolerated, and the last value wins.
bool repeats_any(const StrictSax& sax, const Json& object, std::initializer_list<std::string_view> keys) {
  auto it = sax.repeated.find(object.get_ptr<const Json::object_t*>());
  if (it == sax.repeated.end()) return false;
  for (auto key : keys) {
    if (it->second.contains(std::string(key))) return true;
  }
  return false;
}

// A member that may be absent or null; nullptr for both.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

bool read_text_list(const Json* value, std::vector<std::string>& out) {
  // An absent or null list leaves out untouched. A non-array, or any non-string element, rejects
  // the whole rule.
  if (!value || value->is_null()) return true;
  if (!value->is_array()) return false;
  for (const auto& element : *value) {
    if (!element.is_string()) return false;
    out.push_back(element.get<std::string>());
  }
  return true;
}

std::optional<BlockedAppRuleFile> read_rule(const StrictSax& sax, const Json& value) {
  BlockedAppRuleFile rule;
  if (value.is_array()) {
    // The same five fields by position.
    if (value.size() != 5 || !value[0].is_string()) return std::nullopt;
    rule.name = value[0].get<std::string>();
    if (!read_text_list(&value[1], rule.match_any) || !read_text_list(&value[2], rule.process_contains) ||
        !read_text_list(&value[3], rule.title_contains) || !read_text_list(&value[4], rule.path_contains))
      return std::nullopt;
    return rule;
  }
  if (!value.is_object()) return std::nullopt;
  // A repeated field rejects the rule; unknown fields are ignored.
  if (repeats_any(sax, value, {"name", "match_any", "process_contains", "title_contains", "path_contains"}))
    return std::nullopt;
  auto name = value.find("name");
  // The name is required and must be a string; null is rejected here because find, unlike member,
  // does not skip it.
  if (name == value.end() || !name->is_string()) return std::nullopt;
  rule.name = name->get<std::string>();
  if (!read_text_list(member(value, "match_any"), rule.match_any) ||
      !read_text_list(member(value, "process_contains"), rule.process_contains) ||
      !read_text_list(member(value, "title_contains"), rule.title_contains) ||
      !read_text_list(member(value, "path_contains"), rule.path_contains))
    return std::nullopt;
  return rule;
}

// Absent or null leaves out empty, and a non-string rejects the file; an empty or blank string is
// kept here and replaced by the default later.
bool read_password(const Json& root, const char* key, std::optional<std::string>& out) {
  const Json* value = member(root, key);
  if (!value) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// Components as the path names them: empty parts and inner "." do not count.
std::vector<std::string> components(const fs::path& path) {
  // For "./a/./b": ".", then "a", then "b"; only a leading "." stays.
  std::vector<std::string> out;
  for (const auto& part : path) {
    const auto& text = part.native();
    if (text.empty()) continue;
    if (text == "." && !out.empty()) continue;
    out.push_back(text);
  }
  return out;
}

// The folder that holds `path`; nothing for a root or an empty path.
std::optional<fs::path> parent_of(fs::path path) {
  // Trailing separators and "." parts are dropped first: "/a/b/" gives "/a", "/" gives nothing,
  // and a bare name such as "a" gives an empty path.
  while (path.has_relative_path() && (path.filename().empty() || path.filename() == "."))
    path = path.parent_path();
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::string default_password() { return KESTRIO_DEFAULT_PASSWORD; }

std::string password_or_default(const std::optional<std::string>& value) {
  // A missing, empty or whitespace-only password falls back to the default.
  if (value && !trim(*value).empty()) return *value;
  return default_password();
}

}  // namespace

// Tracks string state, with backslash escapes, within this line only. For `"p": "a//b" // x` it
// keeps `"p": "a//b" `, and since `\\` is not an escape, a quote after it closes the string.
std::string strip_line_comment(std::string_view line) {
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"' && !escaped) in_string = !in_string;
    if (c == '/' && !in_string && i + 1 < line.size() && line[i + 1] == '/') return std::string(line.substr(0, i));
    escaped = c == '\\' && !escaped;
  }
  return std::string(line);
}

std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  bool first = true;
  // The `<=` bound makes empty text, or text ending in a newline, still produce a final empty
  // line, so the line count stays the same.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    // Only a CR just before an LF goes; a CR on the last line, with no LF after it, stays.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) out.push_back('\n');
    out += strip_line_comment(line);
    first = false;
    if (last) break;
    start = end + 1;
  }
  return out;
}

std::optional<RuntimeConfigFile> parse_runtime_config_file(std::string_view text) {
  // The library would skip a byte-order mark; such a file does not count as JSON here.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StrictSax sax;
  bool parsed = false;
  try {
    // strict is true, so trailing content after the value fails, and ignore_comments is false
    // because comments are already gone; anything the parse throws counts as failure.
    parsed = Json::sax_parse(text, &sax, Json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    parsed = false;
  }
  // The top level must be an object.
  if (!parsed || !sax.root.is_object()) return std::nullopt;
  const Json& root = sax.root;
  // A repeat of these top-level keys rejects the file; other repeats are tolerated.
  if (repeats_any(sax, root, {"admin_password", "secret_exit_password", "blokapp", "blocked_apps"}))
    return std::nullopt;

  RuntimeConfigFile file;
  if (!read_password(root, "admin_password", file.admin_password)) return std::nullopt;
  if (!read_password(root, "secret_exit_password", file.secret_exit_password)) return std::nullopt;
  if (const Json* blokapp = member(root, "blokapp")) {
    // Floats such as 1.0, booleans and strings reach the final else and reject the file; 256 or -1
    // are out of range.
    if (blokapp->is_number_unsigned()) {
      auto v = blokapp->get<std::uint64_t>();
      if (v > 255) return std::nullopt;
      file.blokapp = static_cast<std::uint8_t>(v);
    } else if (blokapp->is_number_integer()) {
      auto v = blokapp->get<std::int64_t>();
      if (v < 0 || v > 255) return std::nullopt;
      file.blokapp = static_cast<std::uint8_t>(v);
    } else {
      return std::nullopt;
    }
  }
  if (const Json* rules = member(root, "blocked_apps")) {
    if (!rules->is_array()) return std::nullopt;
    // An empty array still yields an engaged, empty list, and build_runtime_config then uses the
    // default rules.
    file.blocked_apps.emplace();
    for (const auto& value : *rules) {
      auto rule = read_rule(sax, value);
      // One bad rule rejects the whole file.
      if (!rule) return std::nullopt;
      file.blocked_apps->push_back(std::move(*rule));
    }
  }
  return file;
}

std::vector<std::string> normalize_patterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) {
    auto lowered = to_lower(trim(p));
    if (!lowered.empty()) out.push_back(std::move(lowered));
  }
  return out;
}

std::optional<BlockedAppRule> to_blocked_app_rule(const BlockedAppRuleFile& rule) {
  // A name that trims to nothing drops the rule.
  std::string name(trim(rule.name));
  if (name.empty()) return std::nullopt;
  BlockedAppRule out{std::move(name), normalize_patterns(rule.process_contains),
                     normalize_patterns(rule.title_contains), normalize_patterns(rule.path_contains)};
  // match_any patterns go after the specific ones in all three lists. For match_any ["Zoom "] and
  // process_contains ["x"]: process ["x","zoom"], title ["zoom"], path ["zoom"].
  for (const auto& any : normalize_patterns(rule.match_any)) {
    out.process_contains.push_back(any);
    out.title_contains.push_back(any);
    out.path_contains.push_back(any);
  }
  // A rule with no pattern left in any list is dropped.
  if (out.process_contains.empty() && out.title_contains.empty() && out.path_contains.empty()) return std::nullopt;
  return out;
}

std::vector<BlockedAppRule> default_blocked_app_rules() {
  return {
      {"Teams", {"teams", "ms-teams"}, {"teams"}, {"teams"}},
      {"Zoom", {"zoom"}, {"zoom"}, {"zoom"}},
      {"Discord", {"discord"}, {"discord"}, {"discord"}},
      {"WhatsApp", {"whatsapp"}, {"whatsapp"}, {"whatsapp"}},
      {"Messenger", {"messenger"}, {"messenger"}, {"messenger"}},
      {"Signal", {"signal"}, {"signal"}, {"signal"}},
      {"Microsoft Word", {"winword"}, {"microsoft word", " word"}, {"winword"}},
      {"Adobe Acrobat Reader", {"acrord32", "acrobat"}, {"acrobat", "adobe reader"}, {"acrobat", "acrord32"}},
      {"OpenOffice", {"soffice", "swriter", "openoffice"}, {"openoffice", "open office", "writer"},
       {"openoffice", "soffice"}},
      {"Zdjęcia (Photos)", {"photos", "microsoft.photos"}, {"zdjęcia", "zdjecia", "photos"},
       {"microsoft.windows.photos"}},
  };
}

// Order: the executable's folder, the current folder, its dev_subdir, its parent and grandparent,
// then dev_dir and its parent.
std::vector<fs::path> config_candidates(const ConfigSearch& search) {
  std::vector<fs::path> folders;
  if (search.exe) {
    if (auto dir = parent_of(*search.exe)) folders.push_back(*dir);
  }
  if (search.current_dir) {
    const fs::path& cwd = *search.current_dir;
    folders.push_back(cwd);
    if (!search.dev_subdir.empty()) folders.push_back(cwd / search.dev_subdir);
    if (auto up = parent_of(cwd)) {
      folders.push_back(*up);
      if (auto up2 = parent_of(*up)) folders.push_back(*up2);
    }
  }
  if (!search.dev_dir.empty()) {
    folders.push_back(search.dev_dir);
    if (auto up = parent_of(search.dev_dir)) folders.push_back(*up);
  }
  std::vector<fs::path> out;
  std::vector<std::vector<std::string>> seen;
  for (const auto& folder : folders) {
    fs::path candidate = folder / kConfigFileName;
    auto parts = components(candidate);
    bool known = false;
    // Compared by components, so "/x/." and "/x" count as one folder; ".." is not resolved and
    // links are not followed, so other spellings of a folder stay separate.
    for (const auto& s : seen) known = known || s == parts;
    if (known) continue;
    seen.push_back(std::move(parts));
    out.push_back(std::move(candidate));
  }
  return out;
}

RuntimeConfig build_runtime_config(const std::optional<RuntimeConfigFile>& file) {
  RuntimeConfig config;
  config.admin_password = password_or_default(file ? file->admin_password : std::nullopt);
  config.secret_exit_password = password_or_default(file ? file->secret_exit_password : std::nullopt);
  // Only exactly 1 turns it on; 2 to 255 parse but count as off.
  config.blokapp = file && file->blokapp == 1;
  if (file && file->blocked_apps) {
    for (const auto& rule : *file->blocked_apps) {
      if (auto usable = to_blocked_app_rule(rule)) config.blocked_apps.push_back(std::move(*usable));
    }
  }
  // The defaults also apply when there is no file, no list, or a list with no usable rule.
  if (config.blocked_apps.empty()) config.blocked_apps = default_blocked_app_rules();
  return config;
}

namespace {

// One candidate, read and parsed; nothing when it is unusable. A file of the
// drive (or of the current folder): never through a link at the file, only a
// small regular file, never waiting on a pipe.
std::optional<RuntimeConfigFile> read_candidate(const fs::path& candidate) {
  auto bytes = storage::read_small_regular_file(candidate, kMaxConfigBytes);
  // Non-UTF-8 bytes reject the candidate before its comments are stripped.
  if (!bytes || !storage::is_utf8(*bytes)) return std::nullopt;
  return parse_runtime_config_file(strip_comments(*bytes));
}

void name_file(platform::Console& console, const fs::path& candidate) {
  console.out("[CONFIG] Użyty plik konfiguracyjny: " + candidate.string() + "\n");
}

}  // namespace

RuntimeConfig load_runtime_config(const ConfigSearch& search, platform::Console& console) {
  // The first candidate that parses wins; unreadable or invalid ones are skipped without a line on
  // the console.
  for (const auto& candidate : config_candidates(search)) {
    auto file = read_candidate(candidate);
    if (!file) continue;
    name_file(console, candidate);
    return build_runtime_config(file);
  }
  return build_runtime_config(std::nullopt);
}

RuntimeConfig load_runtime_config(const ConfigSearch& search, bool drive_in_place, DriveMemory& memory,
                                  platform::Console& console) {
  auto candidates = config_candidates(search);
  // The first candidate is the executable's folder, the drive's, when there is one.
  std::size_t others = 0;
  // others is 1 exactly when config_candidates put the executable's folder first.
  if (search.exe && parent_of(*search.exe) && !candidates.empty()) {
    others = 1;
    // A drive that is gone is no folder to read: once it is ejected, its path
    // leads into the folder beneath its mount point.
    if (drive_in_place) {
      // Each good reading of the drive's file replaces the kept one.
      if (auto file = read_candidate(candidates[0])) {
        memory.keep_config(*file);
        name_file(console, candidates[0]);
        return build_runtime_config(file);
      }
    }
    // The committee's file, read before, is never given up for one of the
    // current folder's (the candidate's terminal) or for the defaults.
    if (auto kept = memory.config()) return build_runtime_config(kept);
  }
  // Starting at others skips the drive's candidate when it was handled above.
  for (std::size_t i = others; i < candidates.size(); ++i) {
    auto file = read_candidate(candidates[i]);
    if (!file) continue;
    name_file(console, candidates[i]);
    return build_runtime_config(file);
  }
  return build_runtime_config(std::nullopt);
}

RuntimeConfig load_runtime_config(const Services& services) {
  ConfigSearch search;
  // A missing executable path or current folder leaves that field empty, which removes its folders
  // from the search.
  if (auto exe = services.exe.path()) search.exe = *exe;
  if (auto cwd = services.env.current_dir()) search.current_dir = *cwd;
  search.dev_subdir = KESTRIO_DEV_CONFIG_SUBDIR;
  search.dev_dir = KESTRIO_DEV_CONFIG_DIR;
  return load_runtime_config(search, services.exe.in_place().has_value(), services.drive_memory, services.console);
}

DriveMemory& program_drive_memory() {
  // One DriveMemory for the whole process, so the drive's last reading survives between calls.
  static DriveMemory memory;
  return memory;
}

Json get_app_runtime_flags(const Services& services) {
  // Reloads the configuration on every call; 1 only when the file's blokapp was exactly 1.
  return Json{{"blokapp", load_runtime_config(services).blokapp ? 1 : 0}};
}

}  // namespace kestrio::host
