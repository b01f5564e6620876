// No native dialog opens over the examination and nothing is downloaded: the
// web view refuses the print requests (window.print(), the PDF viewer's print
// button) and the file choosers of its page and every frame it shows, the
// responses it would hand to a download instead of showing them, and the web
// context cancels every download before it has a destination, so nothing is
// written. The page's own PDF is stored through host commands, never by a
// download. Each refusal is reported once. Nor does the view show its own
// context menu anywhere (Back, Reload, the PDF viewer's zoom and layout): a
// reload would empty the preview. The page draws its own menu where it has
// one, and a page that prevents the default of its right click never reaches
// the view's menu at all.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/web_process_watch_linux.h"

namespace kestrio::framework {

namespace {

using Report = std::function<void(const Refusal&)>;

// The report lives as long as the object whose signals use it.
Report* keep(GObject* owner, const char* key, Report report) {
  auto* held = new Report(std::move(report));
  g_object_set_data_full(owner, key, held, [](gpointer data) { delete static_cast<Report*>(data); });
  return held;
}

void tell(gpointer data, RefusedRequest request, std::string address = {}) {
  const auto& report = *static_cast<Report*>(data);
  if (report) report(Refusal{request, std::move(address)});
}

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  tell(data, RefusedRequest::print);
  return TRUE;  // the print dialog is the default handler's: it never runs
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // handled: the menu is never shown
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  webkit_file_chooser_request_cancel(request);
  tell(data, RefusedRequest::file_chooser);
  return TRUE;
}

// Content that the view cannot show would go to a download: it is ignored
// here. What the view shows (the page's own files, the PDF in the preview)
// goes on to the default handler.
gboolean on_response(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  bool attachment = false;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response))) {
    char* disposition = nullptr;
    attachment = soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
                 g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
  }
  if (webkit_response_policy_decision_is_mime_type_supported(response) && !attachment) return FALSE;
  webkit_policy_decision_ignore(decision);
  tell(data, RefusedRequest::download, uri_of(webkit_response_policy_decision_get_request(response)));
  return TRUE;
}

gboolean on_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // no destination is ever set
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_destination), nullptr);
  webkit_download_cancel(download);
  tell(data, RefusedRequest::download, uri_of(webkit_download_get_request(download)));
}

}  // namespace

void refuse_native_dialogs(WebKitWebView* view, std::function<void(const Refusal&)> refused) {
  Report* report = keep(G_OBJECT(view), "kestrio-refusals", std::move(refused));
  g_signal_connect(view, "print", G_CALLBACK(on_print), report);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), report);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_response), report);
}

void refuse_downloads(WebKitWebContext* context, std::function<void(const Refusal&)> refused) {
  Report* report = keep(G_OBJECT(context), "kestrio-refusals", std::move(refused));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download), report);
}

}  // namespace kestrio::framework
