/*
 * Turns lists of running programs with visible windows into snapshots and matches them against the
 * configured forbidden-application rules. Snapshots come either from PowerShell's JSON answer,
 * read event by event by SnapshotReader, or from the desktop's client windows joined with the
 * process table. Both kinds feed find_blocked_app, which loads the rules anew and lets
 * match_blocked_app pick the first hit. monitor_blocked_apps runs such a check in a loop gated by
 * an atomic flag, and at the first hit it logs, emits one event to the page and returns, so each
 * monitor reports at most once.
 */
#include "guards/blocked_apps.h"

#include <map>

#include "platform/json.h"
#include "platform/text.h"

namespace kestrio::guards {

const std::string_view kProcessWindowsScript =
    "\n"
    "          $items = Get-Process -ErrorAction SilentlyContinue |\n"
    "            Where-Object { $_.MainWindowHandle -ne 0 -and $_.MainWindowTitle -and "
    "$_.MainWindowTitle.Trim().Length -gt 0 } |\n"
    "            Select-Object ProcessName, MainWindowTitle, Path\n"
    "          $items | ConvertTo-Json -Compress\n"
    "        ";

namespace {

// Builds the snapshots straight from the parser's events, so that a repeated
// key inside one process's object can be seen (a parsed JSON object keeps only one).
class SnapshotReader final : public nlohmann::json_sax<Json> {
 public:
  // Filled in document order, one entry per readable element; an unreadable element is dropped
  // silently, not reported.
  std::vector<ProcessWindowSnapshot> snapshots;
  // Set only when the parser stops on malformed input; read_process_window_snapshots returns it as
  // the failure text.
  std::string error;

  // Every scalar goes through scalar(): null leaves a field empty, text fills it, and a number,
  // boolean or binary value in a field's place makes the element unreadable.
  bool null() override { return scalar(Scalar::null, nullptr); }
  bool boolean(bool) override { return scalar(Scalar::other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Scalar::other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Scalar::other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::other, nullptr); }
  bool string(string_t& value) override { return scalar(Scalar::text, &value); }
  bool binary(binary_t&) override { return scalar(Scalar::other, nullptr); }

  // Both kinds of container go through open() and close(), which track the depth and decide which
  // container is the element being read.
  bool start_object(std::size_t) override { return open(Element::object); }
  bool start_array(std::size_t) override { return open(Element::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Keys count only on the element's own level, so keys of nested objects are ignored. Matching is
  // case-sensitive: "processname" is an unknown key, and its value is skipped. A known key that
  // comes twice marks the element unreadable, even when both values agree.
  bool key(string_t& name) override {
    if (!element_ || element_->kind != Element::object || depth_ != element_->depth) return true;
    element_->pending = field_index(name);
    if (element_->pending >= 0) {
      auto& seen = element_->seen[static_cast<std::size_t>(element_->pending)];
      if (seen) element_->unreadable = true;
      seen = true;
    }
    return true;
  }

  // Returning false stops the parse, so sax_parse reports failure and the caller discards any
  // snapshots collected so far.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  enum class Scalar { null, text, other };
  struct Element {
    enum Kind { object, array } kind = object;
    // A top-level object gets depth 1 and an element inside the top-level array gets depth 2;
    // depth_ equals this value exactly while the element's direct values arrive.
    int depth = 0;            // nesting depth of the element's own values
    bool unreadable = false;
    int pending = -1;      // object: field whose value comes next, -1 for another key
    // One flag per known field, indexed as field_index numbers them, so a repeated key can be
    // caught.
    bool seen[3] = {false, false, false};
    int count = 0;         // array: elements so far
    ProcessWindowSnapshot snapshot;
  };

  // The order 0, 1, 2 is also the positional order of an array element such as
  // ["name","title",null].
  static int field_index(const std::string& name) {
    if (name == "ProcessName") return 0;
    if (name == "MainWindowTitle") return 1;
    if (name == "Path") return 2;
    return -1;
  }

  static std::optional<std::string>& field(ProcessWindowSnapshot& s, int index) {
    // Any index other than 0 or 1 lands on Path; callers pass only 0 to 2.
    return index == 0 ? s.ProcessName : index == 1 ? s.MainWindowTitle : s.Path;
  }

  // The slot that the next value of the element fills: a field index, -1 for
  // a value that is skipped, -2 for a value that makes the element unreadable.
  int next_slot() {
    // Reading the pending key also clears it, so each key fills at most one value.
    if (element_->kind == Element::object) {
      int slot = element_->pending;
      element_->pending = -1;
      return slot;
    }
    // Arrays fill fields by position. A fourth or later value gives -2, so ["a","b","c","d"] is
    // dropped. An array never yields -1, so every value it holds counts.
    int index = element_->count++;
    return index < 3 ? index : -2;
  }

  bool scalar(Scalar kind, std::string* text) {
    // Scalars directly in the top-level array, such as 7 or "text", have no element and are
    // ignored, as are values inside a nested container already judged in open().
    if (!element_ || depth_ != element_->depth) return true;  // top-level scalar, or nested deeper
    int slot = next_slot();
    if (slot == -2) element_->unreadable = true;
    if (slot < 0) return true;
    // The SAX interface hands text over as a mutable string, so it is moved rather than copied.
    if (kind == Scalar::text) field(element_->snapshot, slot) = std::move(*text);
    else if (kind == Scalar::other) element_->unreadable = true;
    return true;
  }

  bool open(Element::Kind kind) {
    if (element_ && depth_ == element_->depth) {
      // A container where a field's text belongs.
      if (next_slot() != -1) element_->unreadable = true;
    } else if (depth_ == 0 && kind == Element::object) {
      // A top-level object is itself the one element; its fields are read one level down.
      element_.emplace();
      element_->kind = kind;
      element_->depth = 1;
    } else if (depth_ == 1 && top_is_array_ && !element_) {
      // Each container directly inside the top-level array, object or array, becomes a fresh
      // element at depth 2.
      element_.emplace();
      element_->kind = kind;
      element_->depth = 2;
    } else if (depth_ == 0) {
      // The top-level array itself holds no fields; it only lets its direct children become
      // elements.
      top_is_array_ = true;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    // The element ends when the depth returns to the level at which it was opened.
    if (element_ && depth_ == element_->depth - 1) {
      // A positional array needs exactly three values: ["too","short"] is dropped, and
      // ["ok",null,null] gives a snapshot with only ProcessName.
      if (element_->kind == Element::array && element_->count != 3) element_->unreadable = true;
      if (!element_->unreadable) snapshots.push_back(std::move(element_->snapshot));
      // Clearing it lets the next item of the array open a new element.
      element_.reset();
    }
    return true;
  }

  int depth_ = 0;
  bool top_is_array_ = false;
  std::optional<Element> element_;
};

// Trims first, then lowers the case.
std::string lower_trimmed(std::string_view text) { return to_lower(trim(text)); }

bool contains_any(const std::string& key, const std::vector<std::string>& patterns) {
  for (const auto& pattern : patterns) {
    // Empty patterns are skipped, because every key contains the empty string and would match
    // anything.
    if (!pattern.empty() && key.find(pattern) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<ProcessWindowSnapshot>> read_process_window_snapshots(std::string_view json_text) {
  SnapshotReader reader;
  // On a parse failure only the error is returned, and any partial snapshots are dropped.
  if (!Json::sax_parse(json_text.begin(), json_text.end(), &reader)) return fail(reader.error);
  return std::move(reader.snapshots);
}

SnapshotKeys normalized_keys(const ProcessWindowSnapshot& s) {
  SnapshotKeys keys;
  keys.process = lower_trimmed(s.ProcessName.value_or(""));
  // Both "Notepad" and "NOTEPAD.EXE" become "notepad.exe", so a rule can name the process with or
  // without the suffix; an empty name stays empty and never becomes a bare ".exe".
  if (!keys.process.empty() && !keys.process.ends_with(".exe")) keys.process += ".exe";
  keys.title = lower_trimmed(s.MainWindowTitle.value_or(""));
  std::string path = s.Path.value_or("");
  // Slashes become backslashes before trimming, so "C:/Program Files/App" meets a pattern written
  // with backslashes.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  keys.path = lower_trimmed(path);
  return keys;
}

Result<std::vector<ProcessWindowSnapshot>> powershell_window_snapshots(platform::ProgramRunner& programs) {
  // The whole script goes in as the single argument after -Command; -NoProfile skips loading
  // profile scripts.
  auto run = programs.run("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                         std::string(kProcessWindowsScript)});
  if (!run) return fail("Nie udało się uruchomić PowerShell: " + run.error());
  // A non-zero exit fails even when stdout holds valid JSON. stderr is decoded lossily, so stray
  // bytes become replacement characters.
  if (run->exit_code != 0) return fail("Błąd sprawdzania niedozwolonych aplikacji: " + utf8_lossy(run->err));
  std::string out = utf8_lossy(run->out);
  std::string_view text = trim(out);
  // Output of only whitespace counts as no windows; the JSON reader would reject an empty text.
  if (text.empty()) return std::vector<ProcessWindowSnapshot>{};
  auto snapshots = read_process_window_snapshots(text);
  if (!snapshots) return fail("Nieprawidłowy JSON przy monitoringu aplikacji: " + snapshots.error());
  return snapshots;
}

Result<std::vector<ProcessWindowSnapshot>> desktop_window_snapshots(platform::Desktop& desktop,
                                                                    platform::Processes& processes,
                                                                    const IsOwnProcess& own) {
  auto windows = desktop.client_windows();
  if (!windows) return fail(windows.error());
  // Process details and own-process answers are cached per pid for this call only, so several
  // windows of one process cost one lookup.
  std::map<std::uint32_t, std::optional<platform::ProcessInfo>> known;
  std::map<std::uint32_t, bool> ours;
  std::vector<ProcessWindowSnapshot> out;
  for (const auto& window : *windows) {
    // Docks, panels, the desktop, notifications and the like are no program's
    // main window. Whose program it is does not matter here: a forbidden
    // program on this desktop is in front of the candidate whoever runs it,
    // and the monitor only reports it.
    if (!platform::is_program_window_type(window.type)) continue;
    if (trim(window.title).empty()) continue;
    // Pid 0 skips both the own-process test and the process lookup.
    if (window.pid != 0) {
      auto [it, fresh] = ours.try_emplace(window.pid);
      // own is asked once per pid. A window with a blank title never gets this far, so its process
      // is not judged on that window's account.
      if (fresh) it->second = own(window.pid);
      if (it->second) continue;
    }
    ProcessWindowSnapshot snapshot;
    snapshot.MainWindowTitle = window.title;
    // A window whose process is unknown is still matched by its title.
    if (window.pid != 0) {
      auto [it, fresh] = known.try_emplace(window.pid);
      // A process that cannot be read is cached as nullopt too, and its window keeps only its
      // title.
      if (fresh) it->second = processes.info(window.pid);
      if (const auto& info = it->second) {
        snapshot.ProcessName = utf8_lossy(info->name);
        // The path keeps the platform's separators; normalized_keys converts them at matching
        // time.
        if (info->exe) snapshot.Path = utf8_lossy(info->exe->string());
      }
    }
    out.push_back(std::move(snapshot));
  }
  return out;
}

std::optional<std::string> match_blocked_app(const std::vector<ProcessWindowSnapshot>& snapshots,
                                             const std::vector<host::BlockedAppRule>& rules) {
  // Snapshots are the outer loop, so the first listed matching window decides, even when a later
  // window matches an earlier rule.
  for (const auto& snapshot : snapshots) {
    SnapshotKeys keys = normalized_keys(snapshot);
    for (const auto& rule : rules) {
      // Any one of the three pattern lists is enough; a rule with only empty patterns never
      // matches.
      if (contains_any(keys.process, rule.process_contains) || contains_any(keys.title, rule.title_contains) ||
          contains_any(keys.path, rule.path_contains)) {
        return rule.name;
      }
    }
  }
  return std::nullopt;
}

Result<std::optional<std::string>> find_blocked_app(const SnapshotSource& source, const host::Services& services) {
  auto snapshots = source();
  if (!snapshots) return fail(snapshots.error());
  // With no windows the configuration is not read at all.
  if (snapshots->empty()) return std::optional<std::string>{};
  // The rules are read at every check, so an edited configuration applies from the next cycle on.
  host::RuntimeConfig config = host::load_runtime_config(services);
  return match_blocked_app(*snapshots, config.blocked_apps);
}

void monitor_blocked_apps(framework::App& app, host::Logs& logs, const std::atomic<bool>& enabled,
                          const BlockedAppCheck& check, const Sleeper& sleep) {
  using std::chrono::milliseconds;
  logs.write_sys_log("[INFO] Uruchamiam monitoring niedozwolonych aplikacji...");
  std::string name;
  for (;;) {
    // The flag guards no other data, so a relaxed load is enough.
    if (!enabled.load(std::memory_order_relaxed)) {
      sleep(milliseconds(500));
      continue;
    }
    auto found = check();
    if (!found) {
      // A failed check is logged and tried again after the usual 2 s; it never stops the monitor.
      logs.write_sys_log("[WARN] Błąd monitoringu niedozwolonych aplikacji: " + found.error());
    } else if (*found) {
      name = **found;
      // The loop ends only on a hit, so the thread runs until a forbidden application is seen.
      break;
    }
    sleep(milliseconds(2000));
  }
  logs.write_sys_log("[SECURITY] ✗ Wykryto uruchomioną niedozwoloną aplikację: " + name);
  (void)logs.write_user_log("Wykryto uruchomioną niedozwoloną aplikację: " + name);
  // Emitted once with the rule's name; after this the function returns and nothing more is
  // monitored.
  app.emit("blocked-app-running", Json(name));
  logs.write_sys_log("[INFO] Monitoring niedozwolonych aplikacji zakończony po wykryciu naruszenia.");
}

}  // namespace kestrio::guards
