#pragma once
// Storing a PDF that the page has rendered: in Downloads and the work folder,
// at a given path, through a temporary file, or as a task to two targets.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "host/services.h"
#include "platform/result.h"

namespace kestrio::storage {

using Bytes = std::span<const std::uint8_t>;

// The examination PDF: Downloads + name, then the work folder + name, each
// replaced only by a whole file. Succeeds when at least one copy was stored;
// a failed copy goes to the console and to the system log.
Status save_pdf_to_app_folder(const host::Services& s, std::string_view file_name, Bytes file_data);
// Copies Downloads + name into the work folder.
Status copy_pdf_to_app_folder(const host::Services& s, std::string_view file_name);
Status save_pdf_at_path(const host::Services& s, std::string_view path, Bytes data);
Status save_pdf_backup_downloads(const host::Services& s, std::string_view file_name, Bytes data);
// "OK: zapisano " + path; every step is noted in the system log.
Result<std::string> save_pdf_at_path_verbose(const host::Services& s, std::string_view path, Bytes data);
// "OK: kopia w Downloads => " + target.
Result<std::string> save_pdf_backup_downloads_verbose(const host::Services& s, std::string_view file_name,
                                                      Bytes data);
// Writes a temporary file beside the target, flushes it and renames it onto the target.
Result<std::string> save_pdf_atomic(const host::Services& s, std::string_view path, Bytes data);
// Like the atomic save with "<name>.pdf.tmp", then asks the window `main` to close.
// The four commands with a full target path write it with the session user's
// identity where it lies in their home.
Status save_pdf_and_close_path(const host::Services& s, framework::App& app, std::string_view path, Bytes data);
// The work folder under the resolver's executable directory and the resolver's
// download directory; answers a report of what was stored.
Result<std::string> save_pdf_smart(const host::Services& s, framework::App& app, std::string_view file_name,
                                   Bytes data);

}  // namespace kestrio::storage
