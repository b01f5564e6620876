// The notice window over GTK 3: a plain toplevel with labels and one button.
// It touches nothing the lock-down uses (no seat, no grab, no X queries), so
// it also stands on a Wayland compositor without a keyboard.
#include "framework/notice_window.h"

// After our own headers: Xlib defines Status, Bool and None as macros.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>

namespace kestrio::framework {

namespace {

// Xwayland names its RandR outputs XWAYLAND0, XWAYLAND1...; newer servers
// also announce an extension of that name.
bool is_xwayland(GdkDisplay* display) {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(gdk_x11_display_get_xdisplay(display), "XWAYLAND", &opcode, &event, &error)) return true;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    const char* model = gdk_monitor_get_model(gdk_display_get_monitor(display, i));
    if (model && std::strncmp(model, "XWAYLAND", 8) == 0) return true;
  }
  return false;
}

GtkWidget* label(const std::string& text, double scale, bool bold) {
  GtkWidget* widget = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 64);
  gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
  gtk_label_set_selectable(GTK_LABEL(widget), FALSE);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_scale_new(scale));
  if (bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(widget), attrs);
  pango_attr_list_unref(attrs);
  return widget;
}

// One open notice: its window and what runs once it is over.
struct Pending {
  GtkWidget* window;
  std::function<void()> done;
  bool over = false;
};

// The button and the window's close both end the notice, once; the window is
// destroyed on the next turn of the loop, outside its own signal handlers.
void end_notice(Pending* pending) {
  if (pending->over) return;
  pending->over = true;
  gtk_widget_hide(pending->window);
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        gtk_widget_destroy(p->window);
        if (p->done) p->done();
        return G_SOURCE_REMOVE;
      },
      pending);
}

}  // namespace

std::optional<DisplayServer> open_display() {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  if (!GDK_IS_X11_DISPLAY(display)) return DisplayServer::other;
  return is_xwayland(display) ? DisplayServer::xwayland : DisplayServer::x11;
}

void open_notice(const Notice& notice, std::function<void()> done) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), notice.title.c_str());
  // Centring asks for the pointer's monitor: only where there is a pointer.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  if (seat && gdk_seat_get_pointer(seat)) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

  auto* pending = new Pending{window, std::move(done)};
  // Closing the window is the same as the button.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     end_notice(static_cast<Pending*>(data));
                     return TRUE;
                   }),
                   pending);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_container_set_border_width(GTK_CONTAINER(box), 36);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), label(notice.heading, 1.6, true), FALSE, FALSE, 0);
  for (const auto& text : notice.paragraphs) gtk_box_pack_start(GTK_BOX(box), label(text, 1.1, false), FALSE, FALSE, 0);

  GtkWidget* button = gtk_button_new_with_label(notice.button.c_str());
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(button, 12);
  gtk_widget_set_size_request(button, 220, -1);
  gtk_widget_set_can_default(button, TRUE);
  g_signal_connect(button, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer data) { end_notice(static_cast<Pending*>(data)); }), pending);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);

  gtk_window_set_default(GTK_WINDOW(window), button);
  gtk_widget_grab_focus(button);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

Result<int> show_notice(const Notice& notice) {
  g_set_prgname(notice.application.c_str());
  g_set_application_name(notice.application.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  open_notice(notice, [loop] { g_main_loop_quit(loop); });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace kestrio::framework
