// The storage commands of the page: arguments read in the table's order, then the body.
#include "host/command_registry.h"
#include "host/command_table.h"
#include "storage/pdf_commands.h"
#include "storage/work_files.h"

namespace kestrio::host {

namespace {

using namespace kestrio::storage;

// Turns a Status into the page's answer. A failure passes its error text on unchanged, and a
// success becomes JSON null, which the tests compare against Json(nullptr).
Result<Json> answer(const Status& status) {
  if (!status) return fail(status.error());
  return nullptr;
}

// This overload is for storage calls that return a value. The value is converted to Json as it is,
// so a string result reaches the page as a JSON string and a list of names as a JSON array.
template <class T>
Result<Json> answer(const Result<T>& value) {
  if (!value) return fail(value.error());
  return Json(*value);
}

}  // namespace

// Every command reads its arguments in the order listed and returns the first argument error
// before the storage function runs, so a missing or badly typed key writes nothing. Key spellings
// differ between commands: "fileData" appears only in save_pdf_to_app_folder, and "filename" in
// lower case only in the backup commands and save_binary_pdf. They must match what the page sends.
void register_storage_commands(CommandTable& table) {
  table.add("copy_pdf_to_app_folder", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("fileName");
    if (!name) return fail(name.error());
    // The storage function looks this name up itself; the command passes it on without checking
    // it.
    return answer(copy_pdf_to_app_folder(c.services, *name));
  });
  table.add("save_pdf_to_app_folder", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("fileName");
    if (!name) return fail(name.error());
    auto data = a.bytes("fileData");
    if (!data) return fail(data.error());
    return answer(save_pdf_to_app_folder(c.services, *name, *data));
  });
  table.add("save_pdf_at_path", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    return answer(save_pdf_at_path(c.services, *path, *data));
  });
  table.add("save_pdf_backup_downloads", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("fileName");
    if (!name) return fail(name.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    return answer(save_pdf_backup_downloads(c.services, *name, *data));
  });
  table.add("save_pdf_at_path_verbose", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    return answer(save_pdf_at_path_verbose(c.services, *path, *data));
  });
  table.add("save_pdf_backup_downloads_verbose", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("fileName");
    if (!name) return fail(name.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    return answer(save_pdf_backup_downloads_verbose(c.services, *name, *data));
  });
  table.add("save_pdf_atomic", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    return answer(save_pdf_atomic(c.services, *path, *data));
  });
  table.add("save_pdf_and_close_path", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    // Only this command and save_pdf_smart pass c.app along with the services. The tests see it
    // used to ask the main window to close.
    return answer(save_pdf_and_close_path(c.services, c.app, *path, *data));
  });
  // This is the only command registered with Runs::task. In the tests each call of it adds one to
  // the fake app's task count.
  table.add("save_pdf_smart", Runs::task, [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("fileName");
    if (!name) return fail(name.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    return answer(save_pdf_smart(c.services, c.app, *name, *data));
  });
  table.add("save_exam_html", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto html = a.text("html");
    if (!html) return fail(html.error());
    return answer(save_exam_html(c.services, *path, *html));
  });
  table.add("load_exam_html", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto path = a.text("path");
    if (!path) return fail(path.error());
    return answer(load_exam_html(c.services, *path));
  });
  // Only "filename" and "content" are read. Any other key, such as the "target" the tests send, is
  // ignored, so where the copies go is left entirely to save_backup_files.
  table.add("save_backup_files", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("filename");
    if (!name) return fail(name.error());
    auto content = a.text("content");
    if (!content) return fail(content.error());
    return answer(save_backup_files(c.services, *name, *content));
  });
  table.add("load_backup_file", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("filename");
    if (!name) return fail(name.error());
    return answer(load_backup_file(c.services, *name));
  });
  // No argument is read, so the page may send an empty object. The same holds for
  // clear_backup_files below.
  table.add("list_backup_files", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(list_backup_files(c.services));
  });
  table.add("clear_backup_files", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(clear_backup_files(c.services));
  });
  table.add("save_binary_pdf", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto name = a.text("filename");
    if (!name) return fail(name.error());
    auto data = a.bytes("data");
    if (!data) return fail(data.error());
    // The bytes arrive already checked as u8 values by a.bytes. A value such as 256 fails here
    // with an argument error before anything is written.
    return answer(save_binary_pdf(c.services, *name, *data));
  });
}

}  // namespace kestrio::host
