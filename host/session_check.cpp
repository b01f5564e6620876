/*
 * Decides whether the session is Wayland, first from the environment and only then by opening the
 * display. When it is Wayland, it writes one log line and shows the notice, and the notice's
 * result becomes the exit code.
 */
#include "host/session_check.h"

#include <iostream>

namespace kestrio::host {

namespace {

// Only ASCII A–Z is lowered, so "Wayland" matches while other bytes, UTF-8 included, pass
// unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<std::string> wayland_in_environment(const platform::Environment& env) {
  // The values are the user's: they never go into the log.
  auto display = env.get("WAYLAND_DISPLAY");
  // A set but empty WAYLAND_DISPLAY counts as unset.
  if (display && !display->empty()) return "ustawiona zmienna WAYLAND_DISPLAY";
  auto type = env.get("XDG_SESSION_TYPE");
  if (type && ascii_lower(*type) == "wayland") return "XDG_SESSION_TYPE=wayland";
  return std::nullopt;
}

std::optional<std::string> wayland_in_display(framework::DisplayServer display) {
  switch (display) {
    case framework::DisplayServer::x11: return std::nullopt;
    case framework::DisplayServer::xwayland: return "ekran X11 jest serwerem Xwayland";
    case framework::DisplayServer::other: return "ekran nie jest ekranem X11";
  }
  // This is reached only for a value outside the named members, which is treated as not X11.
  return "ekran nie jest ekranem X11";
}

framework::Notice wayland_notice() {
  return {
      .application = "kestrio",
      .title = "kestrio",
      .heading = "Egzamin wymaga sesji X11",
      .paragraphs =
          {
              "Ten komputer działa w sesji Wayland. W tej sesji kestrio nie może zablokować klawiatury ani "
              "pilnować okien innych programów, dlatego egzaminu nie można tu rozpocząć.",
              "Aby przystąpić do egzaminu, wyloguj się. Na ekranie logowania wybierz swoje konto i, zanim wpiszesz "
              "hasło, kliknij ikonę koła zębatego (zwykle w prawym dolnym rogu ekranu). Wybierz sesję X11, na "
              "przykład „GNOME on Xorg” (w KDE: „Plasma (X11)”), zaloguj się i uruchom kestrio ponownie.",
              "Jeśli nie możesz wybrać sesji X11, poproś o pomoc członka komisji egzaminacyjnej.",
          },
      .button = "Zamknij program",
  };
}

std::string wayland_log_line(const std::string& reason) {
  return "[SECURITY] Sesja Wayland (" + reason +
         ") - egzamin wymaga sesji X11; pokazano informację o wyborze sesji X11, egzaminu nie rozpoczęto";
}

std::optional<int> refuse_session_without_x11(const platform::Environment& env, Logs& logs, const SessionUi& ui) {
  auto reason = wayland_in_environment(env);
  // The display is opened only when the environment gives no reason. With no display at all, the
  // check steps aside and answers nothing.
  if (!reason) {
    auto display = ui.open_display();
    if (!display) return std::nullopt;
    reason = wayland_in_display(*display);
    if (!reason) return std::nullopt;
  }
  // The line is written before the notice, so it stands even when the notice cannot be shown.
  logs.write_sys_log(wayland_log_line(*reason));
  auto shown = ui.show_notice(wayland_notice());
  if (!shown) {
    // No window could show the error, so it goes to stderr.
    std::cerr << "kestrio: " << shown.error() << "\n";
    return 101;
  }
  return *shown;
}

}  // namespace kestrio::host
