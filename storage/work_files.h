#pragma once
// The candidate's backups and HTML files under the executable's folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/services.h"
#include "platform/result.h"

namespace kestrio::storage {

// The backup folder + name, then the same name in the backup copy folder under
// Downloads; each copy is stored whatever became of the other. The error is the
// drive copy's when it failed, else the Downloads copy's.
Status save_backup_files(const host::Services& s, std::string_view filename, std::string_view content);
Result<std::string> load_backup_file(const host::Services& s, std::string_view filename);
// The ".json" names in the backup folder, newest (highest) first.
Result<std::vector<std::string>> list_backup_files(const host::Services& s);
// Deletes every file of the backup folder; subfolders stay.
Status clear_backup_files(const host::Services& s);
Status save_exam_html(const host::Services& s, std::string_view path, std::string_view html);
Result<std::string> load_exam_html(const host::Services& s, std::string_view path);
Status save_binary_pdf(const host::Services& s, std::string_view filename, std::span<const std::uint8_t> data);

// A text as a quoted literal with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace kestrio::storage
