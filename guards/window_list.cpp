/*
 * Turns process records of the form ProcessName, MainWindowTitle, Path, Id, built on Linux or
 * parsed from PowerShell text, into the page's open-window list, and answers whether such records
 * show the Photos application. program_windows_from_text parses, program_windows_from_records
 * filters, names, sorts and dedupes, and open_windows_json_text writes the result with its keys in
 * a fixed order.
 */
#include "guards/window_list.h"

#include <algorithm>

#include "platform/text.h"

namespace kestrio::guards {

namespace {

// A non-object record, a missing key or a non-string value gives an empty string, which drops the
// record for name or title and counts as no path.
std::string text_field(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  return std::string(trim(it->get_ref<const std::string&>()));
}

// Accepts whole numbers from 0 to 0xFFFFFFFF, signed or unsigned; anything else, such as -1,
// 4294967296 or a string, gives 0, which drops the record.
std::uint32_t pid_field(const Json& record) {
  if (!record.is_object()) return 0;
  auto it = record.find("Id");
  if (it == record.end()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(v) : 0;
  }
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v >= 0 && v <= 0xFFFFFFFF ? static_cast<std::uint32_t>(v) : 0;
  }
  return 0;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool is_user_program_window(const platform::DesktopWindow& window, const std::optional<platform::ProcessInfo>& process,
                            std::uint32_t session_uid) {
  return platform::is_program_window_type(window.type) && window.pid != 0 && process && process->uid == session_uid;
}

std::string open_windows_json_text(const std::vector<OpenWindowEntry>& entries) {
  // ordered_json keeps keys in insertion order, and the replace handler swaps invalid UTF-8 for a
  // replacement character instead of throwing.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : entries) {
    nlohmann::ordered_json item;
    item["pid"] = e.pid;
    item["exe"] = e.exe;
    item["title"] = e.title;
    list.push_back(std::move(item));
  }
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<OpenWindowEntry> program_windows_from_records(const Json& records, const IsOwnProcess& own) {
  std::vector<Json> items;
  // A lone record object is taken as a list of one; any other non-array value yields an empty
  // list.
  if (records.is_array()) {
    items.assign(records.begin(), records.end());
  } else if (records.is_object()) {
    items.push_back(records);
  }

  std::vector<OpenWindowEntry> kept;
  for (const auto& record : items) {
    std::string name = text_field(record, "ProcessName");
    std::string title = text_field(record, "MainWindowTitle");
    std::string path = text_field(record, "Path");
    std::uint32_t pid = pid_field(record);
    if (name.empty() || title.empty() || pid == 0) continue;

    if (own(pid)) continue;
    std::string exe = to_lower(name) + ".exe";

    std::string title_key = to_lower(title);
    std::string name_key = to_lower(name);
    // Slashes become backslashes before lowering, so the Windows path tests below see Linux paths
    // in the same form.
    std::string path_key = path;
    std::replace(path_key.begin(), path_key.end(), '/', '\\');
    path_key = to_lower(path_key);

    bool photos = exe == "photos.exe" || contains(path_key, "microsoft.windows.photos") ||
                  contains(title_key, "zdjęcia") || contains(title_key, "photos");
    if (!photos) {
      // Only a window with a path can count as a system one; ApplicationFrameHost is never dropped
      // here, and Photos windows skip this test.
      bool system_window = !path_key.empty() && name_key != "applicationframehost" &&
                           (contains(path_key, "\\windows\\systemapps\\") || contains(path_key, "\\windows\\system\\") ||
                            path_key.starts_with("c:\\windows\\system"));
      if (system_window) continue;
    }
    kept.push_back({pid, std::move(exe), std::move(title)});
  }

  // Records of one pid share a name, so sorting by exe then pid makes them adjacent; the stable
  // sort keeps input order, so the loop keeps each pid's first title.
  std::stable_sort(kept.begin(), kept.end(), [](const OpenWindowEntry& a, const OpenWindowEntry& b) {
    if (a.exe != b.exe) return a.exe < b.exe;
    return a.pid < b.pid;
  });
  std::vector<OpenWindowEntry> out;
  for (auto& e : kept) {
    if (!out.empty() && out.back().pid == e.pid) continue;
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<OpenWindowEntry>> program_windows_from_text(std::string_view text, const IsOwnProcess& own) {
  if (text.empty()) return std::vector<OpenWindowEntry>{};
  Json records;
  try {
    records = Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(std::string("Nieprawidłowy JSON z PowerShell: ") + e.what());
  }
  return program_windows_from_records(records, own);
}

}  // namespace kestrio::guards

namespace kestrio::guards {

bool records_show_photos(const Json& records) {
  // Unlike program_windows_from_records, a lone object is not looked into; ApplicationFrameHost,
  // or any path under \windowsapps\, also counts as Photos.
  if (!records.is_array()) return false;
  for (const auto& record : records) {
    if (!record.is_object()) continue;
    auto field = [&](const char* key) -> std::string {
      auto it = record.find(key);
      return it != record.end() && it->is_string() ? to_lower(it->get_ref<const std::string&>()) : std::string();
    };
    std::string name = field("ProcessName"), path = field("Path"), title = field("MainWindowTitle");
    if (name == "photos" || name == "microsoft.photos" || name == "applicationframehost") return true;
    if (contains(path, "microsoft.windows.photos") || contains(path, "\\windowsapps\\")) return true;
    if (contains(title, "zdjęcia") || contains(title, "zdjecia") || contains(title, "photos")) return true;
  }
  return false;
}

}  // namespace kestrio::guards
