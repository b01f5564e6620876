/*
 * Turns the web view's own events into system log lines and into the notice that replaces the
 * examination page. engine_end_line and refusal_line build the text, using reason_text and
 * address_text for the parts that vary. handle_web_view_events puts those lines into the builder's
 * hooks, along with the notice and its closing action, and every hook writes through the caller's
 * Logs. When the notice closes, the supervisor is told before the program exits.
 */
#include "host/web_view_events.h"

#include "framework/web_process_watch.h"
#include "platform/supervisor_channel.h"

namespace kestrio::host {

namespace {

std::string reason_text(framework::EngineEndReason reason) {
  switch (reason) {
    case framework::EngineEndReason::crashed: return "awaria lub zabicie procesu";
    case framework::EngineEndReason::memory_limit: return "przekroczony limit pamięci";
    case framework::EngineEndReason::ended: return "zakończenie przez silnik";
  }
  // Reached only for a value outside the listed reasons; it is read as the worst case.
  return "awaria lub zabicie procesu";
}

// An address as the log shows it: one line, printable, at most 160 characters
// (a data: address may be as long as its file).
std::string address_text(const std::string& address) {
  constexpr std::size_t kMost = 160;
  std::string out;
  for (unsigned char c : address) {
    // The cut waits for the start of a character, so an address of exactly 160 bytes is kept
    // whole, and a character that begins at byte 159 is finished first: 159 'x' followed by "ąę"
    // gives 161 bytes, then "…".
    if (out.size() >= kMost && (c & 0xc0) != 0x80) {  // never inside a UTF-8 character
      out += "…";
      break;
    }
    // Each control byte, a line feed among them, becomes '?', so one address always stays one log
    // line.
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  // out is empty only for an empty address, because every byte adds at least one character.
  return out.empty() ? "bez adresu" : out;
}

}  // namespace

std::string engine_end_line(const framework::EngineEnd& end) {
  std::string line = "[ERROR] Proces silnika strony zakończył się (" + reason_text(end.reason) + ")";
  if (end.reloading) return line + " - strona zostaje wczytana ponownie";
  // Integer division gives whole seconds; the test expects "3." and "60 s" here.
  return line + " - " + std::to_string(framework::kEngineEndsBeforeNotice) + ". raz w ciągu " +
         std::to_string(framework::kEngineEndWindowMs / 1000) +
         " s; strony nie wczytano ponownie, pokazano informację o wezwaniu komisji";
}

std::string refusal_line(const framework::Refusal& refusal) {
  switch (refusal.request) {
    case framework::RefusedRequest::print:
      return "[SECURITY] Odmówiono drukowania: strona lub podgląd PDF poprosiły o wydruk, okna drukowania nie otwarto";
    case framework::RefusedRequest::file_chooser:
      return "[SECURITY] Odmówiono wyboru pliku: strona poprosiła o okno wyboru pliku, okna nie otwarto";
    case framework::RefusedRequest::download:
      return "[SECURITY] Odmówiono pobrania pliku (" + address_text(refusal.address) +
             "): strona poprosiła o pobranie, niczego nie zapisano";
  }
  return "[SECURITY] Odmówiono żądania strony";
}

framework::Notice engine_gone_notice() {
  return {
      .application = "kestrio",
      .title = "kestrio",
      .heading = "Nie można wyświetlić strony egzaminu",
      .paragraphs =
          {
              "Silnik strony programu kilka razy w krótkim czasie przestał działać, dlatego okna egzaminu nie "
              "można już pokazać. Praca zapisana w kopiach zapasowych jest zachowana.",
              "Wezwij członka komisji egzaminacyjnej.",
          },
      .button = "Zamknij program",
  };
}

void end_after_engine_notice(framework::App& app) {
  // The closing request goes first, so the supervisor counts the end that follows as the program's
  // own; with no supervisor link the program just exits, and the answer is ignored either way.
  if (auto* link = platform::supervisor_link()) (void)link->ask(platform::kTellClosing);
  app.exit(kEngineGoneExitCode);
}

void handle_web_view_events(framework::Builder& builder, Logs& logs) {
  // Each hook holds `logs` by reference, so the Logs must outlive every call the builder makes.
  builder.engine_ended = [&logs](const framework::EngineEnd& end) { logs.write_sys_log(engine_end_line(end)); };
  builder.engine_notice = engine_gone_notice();
  builder.engine_notice_closed = end_after_engine_notice;
  builder.refused = [&logs](const framework::Refusal& refusal) { logs.write_sys_log(refusal_line(refusal)); };
}

}  // namespace kestrio::host
