/*
 * Tests for the window list: which desktop windows count as the user's programs, how each shape of
 * the Get-Process JSON answer is read, which records are dropped, how entries are ordered and made
 * unique, and how a Photos window is recognised. The `listed` helper sends text through
 * program_windows_from_text and then open_windows_json_text, so most expectations compare the
 * exact JSON the page receives, including key order and the lower-cased exe with ".exe".
 */
#include "guards/window_list.h"

#include <gtest/gtest.h>


namespace kestrio::guards {
namespace {

// No pid is the program's own, so ownership filters nothing unless a test passes its own
// predicate.
const IsOwnProcess kNoneOwn = [](std::uint32_t) { return false; };

// A parse failure comes back as "error: " plus the message, so one string comparison covers both
// the success and the failure case.
std::string listed(std::string_view powershell_output, const IsOwnProcess& own = kNoneOwn) {
  auto entries = program_windows_from_text(powershell_output, own);
  if (!entries) return "error: " + entries.error();
  return open_windows_json_text(*entries);
}

// The third ProcessInfo field is compared with the session uid of 1000. `other` differs only in
// that field, and `root` has uid 0, so each row changes one condition at a time.
TEST(ProgramWindows, OnlyNormalWindowsAndDialogsOfTheSessionUsersProcesses) {
  using platform::WindowType;
  const platform::ProcessInfo user{"gedit", std::nullopt, 1000}, other{"gedit", std::nullopt, 1001},
      root{"xfce4-panel", std::nullopt, 0};
  struct Case {
    const char* what;
    WindowType type;
    std::uint32_t pid;
    std::optional<platform::ProcessInfo> process;
    bool counts;
  };
  // Only the first two rows count. Every other window type fails even for the session user's own
  // process, and a normal window fails when its process is another user's, is missing (nullopt),
  // or when the window's pid is 0.
  const Case cases[] = {
      {"normal window", WindowType::normal, 10, user, true},
      {"dialog", WindowType::dialog, 10, user, true},
      {"dock or panel", WindowType::dock, 10, user, false},
      {"desktop", WindowType::desktop, 10, user, false},
      {"notification", WindowType::notification, 10, user, false},
      {"splash screen", WindowType::splash, 10, user, false},
      {"toolbar", WindowType::toolbar, 10, user, false},
      {"menu", WindowType::menu, 10, user, false},
      {"utility palette", WindowType::utility, 10, user, false},
      {"tooltip and the like", WindowType::other, 10, user, false},
      {"another user's window", WindowType::normal, 10, other, false},
      {"a system program's window", WindowType::normal, 10, root, false},
      {"process gone", WindowType::normal, 10, std::nullopt, false},
      {"owner unknown", WindowType::normal, 0, user, false},
  };
  // The `what` text is streamed into each expectation so a failing row names itself.
  for (const auto& c : cases) {
    platform::DesktopWindow window{1, c.pid, "Okno", c.type};
    EXPECT_EQ(is_user_program_window(window, c.process, 1000), c.counts) << c.what;
  }
  // Started as root without a relaunch, the session is root's own.
  EXPECT_TRUE(is_user_program_window({1, 10, "Okno"}, root, 0));
}

// Empty text and JSON that is neither an array nor an object ("42", a string) all give an empty
// list. Only text that does not parse is an error.
TEST(ProgramWindows, ReadsEveryShapeOfTheQueryAnswer) {
  EXPECT_EQ(listed(""), "[]");
  // A single object counts as a list of one. The title " Bez tytułu " loses its outer blanks but
  // keeps its case, and "notepad" gains ".exe".
  EXPECT_EQ(listed(R"({"ProcessName":"notepad","MainWindowTitle":" Bez tytułu ","Path":"C:\\Windows\\notepad.exe","Id":77})"),
            R"([{"pid":77,"exe":"notepad.exe","title":"Bez tytułu"}])");
  EXPECT_EQ(listed("42"), "[]");
  EXPECT_EQ(listed("\"text\""), "[]");
  // The failure message starts with a fixed prefix and continues with the parser's own text. Only
  // the prefix is checked, so the parser's wording can change without breaking this test.
  EXPECT_TRUE(listed("{not json").starts_with("error: Nieprawidłowy JSON z PowerShell: ")) << listed("{not json");
}

// Each record breaks one rule, and the expected list shows which rules drop a record and which do
// not.
TEST(ProgramWindows, DropsIncompleteOwnAndSystemWindowsAndKeepsTheRest) {
  // Dropped: 302, 303 and 304 under a Windows system folder, on C: or D:; 309 as the program's
  // own; the ids 0, -5, 5.0 and 4294967296; the blank title; the numeric ProcessName; and the bare
  // string. Kept: 301 with no Path, and 305 and 306, which sit in System32 but whose name or title
  // the Photos check recognises.
  const char* records = R"([
    {"ProcessName":"chrome","MainWindowTitle":"Poczta","Path":"C:\\Program Files\\Google\\chrome.exe","Id":300},
    {"ProcessName":"nopath","MainWindowTitle":"Bez ścieżki","Id":301},
    {"ProcessName":"SystemSettings","MainWindowTitle":"Ustawienia","Path":"D:\\Windows\\SystemApps\\x.exe","Id":302},
    {"ProcessName":"mmc","MainWindowTitle":"Konsola","Path":"C:\\Windows\\System32\\mmc.exe","Id":303},
    {"ProcessName":"legacy","MainWindowTitle":"Stary","Path":"D:\\Windows\\System\\legacy.exe","Id":304},
    {"ProcessName":"ApplicationFrameHost","MainWindowTitle":"Kalkulator","Path":"C:\\Windows\\System32\\ApplicationFrameHost.exe","Id":305},
    {"ProcessName":"viewer","MainWindowTitle":"ZDJĘCIA – urlop","Path":"C:\\Windows\\System32\\viewer.exe","Id":306},
    {"ProcessName":"explorer","MainWindowTitle":"Pobrane","Path":"C:\\Windows\\explorer.exe","Id":307},
    {"ProcessName":"KESTRIO","MainWindowTitle":"Egzamin","Path":"E:\\k.exe","Id":308},
    {"ProcessName":"egzamin","MainWindowTitle":"Egzamin","Path":"E:\\egzamin.exe","Id":309},
    {"ProcessName":"zero","MainWindowTitle":"Zero","Id":0},
    {"ProcessName":"negative","MainWindowTitle":"Minus","Id":-5},
    {"ProcessName":"float","MainWindowTitle":"Ułamek","Id":5.0},
    {"ProcessName":"huge","MainWindowTitle":"Duży","Id":4294967296},
    {"ProcessName":"untitled","MainWindowTitle":"   ","Id":310},
    {"ProcessName":7,"MainWindowTitle":"Liczba","Id":311},
    "not an object"
  ])";
  // The program's own process is 309, whatever it is called; a process named
  // KESTRIO (308) is someone else's.
  EXPECT_EQ(listed(records, [](std::uint32_t pid) { return pid == 309; }),
            R"([{"pid":305,"exe":"applicationframehost.exe","title":"Kalkulator"},)"
            R"({"pid":300,"exe":"chrome.exe","title":"Poczta"},)"
            R"({"pid":307,"exe":"explorer.exe","title":"Pobrane"},)"
            R"({"pid":308,"exe":"kestrio.exe","title":"Egzamin"},)"
            R"({"pid":301,"exe":"nopath.exe","title":"Bez ścieżki"},)"
            R"({"pid":306,"exe":"viewer.exe","title":"ZDJĘCIA – urlop"}])");
}

// Order is by exe text, then by pid. "word.exe" sorts before "wordpad.exe" because '.' comes
// before 'p'. The two pid 10 records become one entry, and the first one ("A") is kept.
TEST(ProgramWindows, OrdersByExeThenPidAndListsAProcessOnce) {
  const char* records = R"([
    {"ProcessName":"word","MainWindowTitle":"B","Id":20},
    {"ProcessName":"Word","MainWindowTitle":"A","Id":10},
    {"ProcessName":"wordpad","MainWindowTitle":"C","Id":5},
    {"ProcessName":"word","MainWindowTitle":"A again","Id":10},
    {"ProcessName":"Photos","MainWindowTitle":"P","Path":"C:\\Windows\\System32\\p.exe","Id":1}
  ])";
  // The "Photos" record under System32 stays listed, with its exe lower-cased to "photos.exe".
  EXPECT_EQ(listed(records), R"([{"pid":1,"exe":"photos.exe","title":"P"},)"
                             R"({"pid":10,"exe":"word.exe","title":"A"},)"
                             R"({"pid":20,"exe":"word.exe","title":"B"},)"
                             R"({"pid":5,"exe":"wordpad.exe","title":"C"}])");
}

// Each true case matches through one route only: the name (Microsoft.Photos,
// ApplicationFrameHost), the path (a WindowsApps folder or the Photos package folder), or the
// title in either case and with or without the Polish letter.
TEST(ProgramWindows, PhotosRecognisedByNamePathOrTitle) {
  auto shows = [](const char* json) { return records_show_photos(Json::parse(json)); };
  EXPECT_TRUE(shows(R"([{"ProcessName":"Microsoft.Photos","MainWindowTitle":"x"}])"));
  EXPECT_TRUE(shows(R"([{"ProcessName":"ApplicationFrameHost","MainWindowTitle":"x"}])"));
  EXPECT_TRUE(shows(R"([{"ProcessName":"a","Path":"C:\\Program Files\\WindowsApps\\a.exe","MainWindowTitle":"x"}])"));
  EXPECT_TRUE(shows(R"([{"ProcessName":"a","Path":"c:\\x\\Microsoft.Windows.Photos_1\\a.exe","MainWindowTitle":"x"}])"));
  EXPECT_TRUE(shows(R"([{"ProcessName":"eog","MainWindowTitle":"ZDJĘCIA"}])"));
  EXPECT_TRUE(shows(R"([{"ProcessName":"eog","MainWindowTitle":"Moje zdjecia"}])"));
  // No route matches here. "photoshop" is not the whole name "photos", the path uses forward
  // slashes, so the backslash-bounded windowsapps test fails, and "Obraz" names nothing.
  EXPECT_FALSE(shows(R"([{"ProcessName":"photoshop","Path":"/usr/bin/windowsapps/x","MainWindowTitle":"Obraz"}])"));
  EXPECT_FALSE(shows("[]"));
}

}  // namespace
}  // namespace kestrio::guards
