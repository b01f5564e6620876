/*
 * Checks the exact log line for each engine end and each refused request, including how a download
 * address is cleaned and shortened. It also checks that the notice calls the committee and that
 * its button exits with a nonzero code. The hooks are driven directly through a Builder, with
 * RecordingLogs collecting the lines and FakeApp recording exit codes.
 */
#include "host/web_view_events.h"

#include <gtest/gtest.h>

#include "host/fakes.h"

namespace kestrio::host {
namespace {

using framework::EngineEnd;
using framework::EngineEndReason;
using framework::RefusedRequest;

// Every reason with reloading set gets the reload ending; one case without it gets the count and
// window instead.
TEST(WebViewEvents, EngineEndsAreErrorLinesWithTheirReason) {
  struct Case {
    EngineEnd end;
    const char* line;
  } cases[] = {
      {{EngineEndReason::crashed, true},
       "[ERROR] Proces silnika strony zakończył się (awaria lub zabicie procesu) - strona zostaje wczytana ponownie"},
      {{EngineEndReason::memory_limit, true},
       "[ERROR] Proces silnika strony zakończył się (przekroczony limit pamięci) - strona zostaje wczytana ponownie"},
      {{EngineEndReason::ended, true},
       "[ERROR] Proces silnika strony zakończył się (zakończenie przez silnik) - strona zostaje wczytana ponownie"},
      {{EngineEndReason::crashed, false},
       "[ERROR] Proces silnika strony zakończył się (awaria lub zabicie procesu) - 3. raz w ciągu 60 s; strony nie "
       "wczytano ponownie, pokazano informację o wezwaniu komisji"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_end_line(c.end), c.line);
}

TEST(WebViewEvents, RefusalsAreOneSecurityLineEach) {
  RecordingLogs logs;
  framework::Builder builder;
  handle_web_view_events(builder, logs);
  // The address is ignored for print and file-chooser refusals, so it is left empty there.
  builder.refused({RefusedRequest::print, ""});
  builder.refused({RefusedRequest::file_chooser, ""});
  builder.refused({RefusedRequest::download, "blob:kestrio://localhost/0c5e"});
  // An empty address becomes the "bez adresu" placeholder seen in logs.sys[3].
  builder.refused({RefusedRequest::download, ""});
  // The line feed and the 0x7f byte each become '?', so the address reads "a?b?".
  builder.refused({RefusedRequest::download, "data:text/plain,a\nb\x7f"});
  // "data:text/plain," is 16 bytes, so 144 'x' fill the 160 and the 145th triggers the "…".
  builder.refused({RefusedRequest::download, "data:text/plain," + std::string(300, 'x')});
  // The two-byte "ą" starts at byte 159 and is kept whole; the cut comes before "ę".
  builder.refused({RefusedRequest::download, std::string(159, 'x') + "ąę"});
  ASSERT_EQ(logs.sys.size(), 7u);
  EXPECT_EQ(logs.sys[0],
            "[SECURITY] Odmówiono drukowania: strona lub podgląd PDF poprosiły o wydruk, okna drukowania nie otwarto");
  EXPECT_EQ(logs.sys[1], "[SECURITY] Odmówiono wyboru pliku: strona poprosiła o okno wyboru pliku, okna nie otwarto");
  const std::string tail = "): strona poprosiła o pobranie, niczego nie zapisano";
  EXPECT_EQ(logs.sys[2], "[SECURITY] Odmówiono pobrania pliku (blob:kestrio://localhost/0c5e" + tail);
  EXPECT_EQ(logs.sys[3], "[SECURITY] Odmówiono pobrania pliku (bez adresu" + tail);
  // One line whatever the address holds, and never all of a long one.
  EXPECT_EQ(logs.sys[4], "[SECURITY] Odmówiono pobrania pliku (data:text/plain,a?b?" + tail);
  EXPECT_EQ(logs.sys[5], "[SECURITY] Odmówiono pobrania pliku (data:text/plain," + std::string(144, 'x') + "…" + tail);
  EXPECT_EQ(logs.sys[6], "[SECURITY] Odmówiono pobrania pliku (" + std::string(159, 'x') + "ą…" + tail);
}

TEST(WebViewEvents, TheNoticeCallsTheCommitteeAndItsButtonEndsTheProgram) {
  RecordingLogs logs;
  framework::Builder builder;
  handle_web_view_events(builder, logs);
  // An end without reloading is the one that brings up the notice, and it still writes exactly one
  // line.
  builder.engine_ended({EngineEndReason::crashed, false});
  ASSERT_EQ(logs.sys.size(), 1u);
  EXPECT_TRUE(logs.sys[0].starts_with("[ERROR] ")) << logs.sys[0];
  EXPECT_EQ(builder.engine_notice.heading, "Nie można wyświetlić strony egzaminu");
  EXPECT_EQ(builder.engine_notice.paragraphs.back(), "Wezwij członka komisji egzaminacyjnej.");
  EXPECT_EQ(builder.engine_notice.button, "Zamknij program");
  FakeApp app;
  // Calling the button's hook must end the program exactly once, with kEngineGoneExitCode.
  builder.engine_notice_closed(app);
  EXPECT_EQ(app.exit_codes, std::vector<int>{kEngineGoneExitCode});
  // A nonzero code keeps an end from the notice apart from an ordinary successful exit.
  EXPECT_NE(kEngineGoneExitCode, 0);
}

}  // namespace
}  // namespace kestrio::host
