/*
 * Tests the lock record's text forms, the decimal parser and each lock command against
 * host::FakeServices, whose clock, credential store, program answers, executable path and system
 * log are set per case. A few commands are then sent through the built command table to check the
 * JSON text of their answers. LockTest pins the clock to kNow and makes lsblk answer SER-1, so the
 * drive of the executable reads as SER-1. Its lock helper stores a record whose timestamp is kNow
 * minus a chosen age.
 */
#include "guards/exam_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "guards/exam_mode.h"
#include "host/command_table.h"
#include "host/fakes.h"

namespace kestrio::guards {
namespace {

// The clock second for most cases; lock ages and override stamps are counted back from it, so an
// age of 60 stores kNow - 60.
constexpr std::int64_t kNow = 1'700'000'000;

// Matches by prefix, so lines ending in text the test does not fix, such as a store's own error,
// can still be found.
bool has_line(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// The drive holding the executable (/media/usb, device /dev/sdb1) reads as "SER-1".
struct LockTest : ::testing::Test {
  host::FakeServices fakes;
  // Declared after fakes so that it binds to an already constructed member; the code under test
  // sees only this view.
  const host::Services& services = fakes.services;

  LockTest() {
    fakes.clock.now = kNow;
    current_serial("SER-1");
  }
  // Clears every program answer first, so an empty serial leaves lsblk unanswered and the drive
  // lookup finds no serial.
  void current_serial(const std::string& serial) {
    fakes.programs.answers.clear();
    if (!serial.empty()) fakes.programs.answers["lsblk"] = platform::ProgramOutput{0, serial + "\n", ""};
  }
  void store(const char* key, std::string value) { fakes.credentials.set("kestrio", key, std::move(value)); }
  // A negative age dates the record after kNow, e.g. age -3600 stores kNow + 3600.
  void lock(const std::string& serial, std::int64_t age) {
    store("exam_status", "{\"drive_serial\":\"" + serial + "\",\"timestamp\":" + std::to_string(kNow - age) + "}");
  }
  // Null when the key is absent, which the tests use to check removals.
  const std::string* stored(const char* key) const { return fakes.credentials.value("kestrio", key); }
  const std::vector<std::string>& log() const { return fakes.logs.sys; }
};

// Checks the exact compact text and the escaping of quote, backslash, newline and a control byte,
// with non-ASCII text passing as is. It also checks that a byte that is not valid UTF-8 is
// refused, and round-trips the largest 64-bit timestamp.
TEST(ExamLockInfoText, WrittenCompactWithEscapes) {
  EXPECT_EQ(write_exam_lock_info({"AB-12", 1700000000}).value(), R"({"drive_serial":"AB-12","timestamp":1700000000})");
  EXPECT_EQ(write_exam_lock_info({"a\"b\\c\n\x01ż", 0}).value(),
            "{\"drive_serial\":\"a\\\"b\\\\c\\n\\u0001ż\",\"timestamp\":0}");
  EXPECT_FALSE(write_exam_lock_info({"\xFF", 0}).has_value());
  auto back = read_exam_lock_info(write_exam_lock_info({"a\"b\\c\n\x01ż", 18446744073709551615u}).value());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->drive_serial, "a\"b\\c\n\x01ż");
  EXPECT_EQ(back->timestamp, 18446744073709551615u);
}

// Each case shows a rule of LockReader: whitespace and any key order are accepted, drive_serial
// inside a skipped value is ignored, unknown keys of any type are skipped, an empty serial and
// zero are kept, and the array form takes [serial, time].
TEST(ExamLockInfoText, AcceptedForms) {
  struct Case {
    const char* text;
    const char* serial;
    std::uint64_t time;
  } cases[] = {
      {R"({"drive_serial":"X","timestamp":5})", "X", 5},
      {" \t\r\n{ \"timestamp\" : 7 , \"other\" : [1, {\"drive_serial\": 1}], \"drive_serial\" : \"Y\" }\n", "Y", 7},
      {R"({"x":null,"timestamp":0,"drive_serial":"","y":{"timestamp":"no"}})", "", 0},
      {R"(["Z", 18446744073709551615])", "Z", 18446744073709551615u},
      {R"( [ "W" , 3 ] )", "W", 3},
  };
  for (const auto& c : cases) {
    auto info = read_exam_lock_info(c.text);
    ASSERT_TRUE(info.has_value()) << c.text << ": " << info.error();
    EXPECT_EQ(info->drive_serial, c.serial) << c.text;
    EXPECT_EQ(info->timestamp, c.time) << c.text;
  }
}

// Each text must fail with a non-empty message. The texts cover empty or non-JSON input, top-level
// scalars, a missing or repeated key, a negative, fractional, exponent or too large timestamp,
// wrong field types, trailing text, a wrong array length or order, a byte-order mark and a serial
// that is not valid UTF-8.
TEST(ExamLockInfoText, RefusedForms) {
  for (const char* text : {
           "", " ", "stary-format", "\"X\"", "null", "5",
           R"({"drive_serial":"X"})",
           R"({"timestamp":5})",
           R"({"drive_serial":"X","timestamp":5,"timestamp":5})",
           R"({"drive_serial":"X","drive_serial":"Y","timestamp":5})",
           R"({"drive_serial":"X","timestamp":-1})",
           R"({"drive_serial":"X","timestamp":1.5})",
           R"({"drive_serial":"X","timestamp":1e3})",
           R"({"drive_serial":"X","timestamp":18446744073709551616})",
           R"({"drive_serial":"X","timestamp":"5"})",
           R"({"drive_serial":5,"timestamp":5})",
           R"({"drive_serial":["X"],"timestamp":5})",
           R"({"drive_serial":"X","timestamp":5} )" "x",
           R"({"drive_serial":"X","timestamp":5}{})",
           R"(["X"])",
           R"(["X",5,6])",
           R"([5,"X"])",
           "\xEF\xBB\xBF{\"drive_serial\":\"X\",\"timestamp\":5}",
           "{\"drive_serial\":\"\xFF\",\"timestamp\":5}",
       }) {
    auto info = read_exam_lock_info(text);
    EXPECT_FALSE(info.has_value()) << text;
    if (!info) {
      EXPECT_FALSE(info.error().empty()) << text;
    }
  }
}

// Only an optional single + and digits are accepted; spaces, signs, decimals, hex and one past the
// 64-bit maximum are refused.
TEST(UnsignedDecimal, DigitsWithOptionalPlus) {
  EXPECT_EQ(parse_unsigned_decimal("0"), 0u);
  EXPECT_EQ(parse_unsigned_decimal("+42"), 42u);
  EXPECT_EQ(parse_unsigned_decimal("007"), 7u);
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1a", "++1", "18446744073709551616", "1.0", "0x10"})
    EXPECT_FALSE(parse_unsigned_decimal(bad).has_value()) << bad;
}

TEST_F(LockTest, CheckWithoutLockAllows) {
  EXPECT_EQ(check_exam_status(services), false);
  // The log keeps the store's own read error inside the parentheses; only its start is fixed here.
  EXPECT_TRUE(has_line(log(), "[INFO] Klucz exam_status nie istnieje w keyring (No matching entry"));
}

// The first two rows are the age boundary at kLockSeconds. A future record, a stored UNKNOWN
// serial and a lookup that finds no serial all keep the age rule, while a different drive allows
// at once, even one differing only in case.
TEST_F(LockTest, CheckAppliesDriveAndTimeRules) {
  struct Case {
    const char* stored;
    const char* current;  // "" = no method gives a serial
    std::int64_t age;
    bool locked;
  } cases[] = {
      {"SER-1", "SER-1", 14'399, true},
      {"SER-1", "SER-1", 14'400, false},
      {"SER-1", "SER-1", 0, true},
      {"SER-1", "SER-1", -3'600, true},  // written in the future
      {"UNKNOWN", "SER-1", 100, true},
      {"SER-1", "", 100, true},
      {"UNKNOWN", "SER-1", 14'400, false},
      {"SER-2", "SER-1", 100, false},
      {"ser-1", "SER-1", 100, false},
  };
  for (const auto& c : cases) {
    fakes.logs.sys.clear();
    current_serial(c.current);
    lock(c.stored, c.age);
    EXPECT_EQ(check_exam_status(services), c.locked) << c.stored << " vs " << c.current << ", age " << c.age;
  }
}

// Fixes the whole log of a blocked check, including the line the drive lookup writes between
// reading the record and comparing serials; the later runs check only the final line of each allow
// path.
TEST_F(LockTest, CheckLogsEachStep) {
  lock("SER-1", 60);
  ASSERT_EQ(check_exam_status(services), true);
  std::string value = *stored("exam_status");
  std::vector<std::string> expected = {
      "[INFO] check_exam_status: rozpoczęcie sprawdzania",
      "[INFO] Odczytano dane z keyring: " + value,
      "[INFO] Pobrano numer seryjny przez lsblk UUID: SER-1",
      "[INFO] Porównanie dysków - zapisany: 'SER-1', aktualny: 'SER-1'",
      "[INFO] Sprawdzam interwał czasowy",
      "[INFO] Interwał czasowy nie minął - BLOKUJĘ",
  };
  EXPECT_EQ(log(), expected);

  fakes.logs.sys.clear();
  lock("SER-2", 60);
  ASSERT_EQ(check_exam_status(services), false);
  EXPECT_EQ(log().back(), "[INFO] Uruchomienie z innego dysku. Poprzedni: SER-2, Aktualny: SER-1 - POZWALAM");

  fakes.logs.sys.clear();
  lock("SER-1", 14'400);
  ASSERT_EQ(check_exam_status(services), false);
  EXPECT_EQ(log().back(), "[INFO] Interwał czasowy minął - POZWALAM");
}

// Any record that fails to parse blocks, and programs.calls stays empty because the check returns
// before asking for the drive.
TEST_F(LockTest, UnreadableLockLocksWhateverItsAge) {
  for (const char* value : {"nie json", R"({"drive_serial":"SER-1"})", R"({"drive_serial":"SER-1","timestamp":-5})",
                            R"({"drive_serial":"SER-1","timestamp":2.5})", R"({"drive_serial":"SER-2","timestamp":1}x)"}) {
    fakes.logs.sys.clear();
    store("exam_status", value);
    EXPECT_EQ(check_exam_status(services), true) << value;
    EXPECT_TRUE(has_line(log(), "[INFO] Wykryto stary format danych w keyring (błąd parsowania: ")) << value;
    EXPECT_TRUE(log().back().ends_with(") - traktuję jako zablokowany")) << value;
    EXPECT_TRUE(fakes.programs.calls.empty()) << "the drive is not asked for an unreadable lock";
  }
}

// Store and drive failures are logged with an [ERROR] line, while a clock before 1970 fails
// without one; a relative executable path makes the drive lookup fail.
TEST_F(LockTest, CheckErrors) {
  fakes.credentials.open_errors["exam_status"] = "brak usługi";
  EXPECT_EQ(check_exam_status(services).error(), "Błąd keyring w check_exam_status: brak usługi");
  EXPECT_EQ(log().back(), "[ERROR] Błąd keyring w check_exam_status: brak usługi");
  fakes.credentials.open_errors.clear();

  lock("SER-1", 10);
  fakes.exe.exe = std::filesystem::path("relative/kestrio");
  EXPECT_EQ(check_exam_status(services).error(), "Błąd get_drive_serial w check: Nie można określić litery dysku");
  EXPECT_EQ(log().back(), "[ERROR] Błąd get_drive_serial w check: Nie można określić litery dysku");

  fakes.exe.exe = std::filesystem::path("/media/usb/kestrio");
  fakes.clock.now = -1;
  fakes.logs.sys.clear();
  auto answer = check_exam_status(services);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Błąd czasu: ")) << answer.error();
  EXPECT_FALSE(has_line(log(), "[ERROR]"));
}

// Both entries hold kNow, since the clock does not move between the two reads, and a check right
// after blocks.
TEST_F(LockTest, MarkWritesLockAndStartTime) {
  ASSERT_TRUE(mark_exam_as_started(services).has_value());
  EXPECT_EQ(*stored("exam_status"), R"({"drive_serial":"SER-1","timestamp":1700000000})");
  EXPECT_EQ(*stored("exam_start_time"), "1700000000");
  std::vector<std::string> expected = {
      "[INFO] mark_exam_as_started: rozpoczęcie",
      "[INFO] Pobrano numer seryjny przez lsblk UUID: SER-1",
      "[INFO] Wykryty dysk: SER-1",
      "[INFO] Zapisano blokadę uruchomienia dla dysku: SER-1",
      "[INFO] Zapisano czas startu egzaminu",
  };
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(check_exam_status(services), true);
}

TEST_F(LockTest, MarkFailuresAreLoggedAndNothingIsUndone) {
  struct Case {
    // A pointer to the error map to fill, so one loop injects open or write failures on either
    // key.
    std::map<std::string, std::string> guards::FakeCredentialStore::*errors;
    const char* key;
    const char* text;
    bool lock_written;
  } cases[] = {
      {&FakeCredentialStore::open_errors, "exam_status", "Błąd keyring (exam_status): E", false},
      {&FakeCredentialStore::write_errors, "exam_status", "Błąd zapisania do keyring (exam_status): E", false},
      {&FakeCredentialStore::open_errors, "exam_start_time", "Błąd keyring (exam_start_time): E", true},
      {&FakeCredentialStore::write_errors, "exam_start_time", "Błąd zapisania czasu startu do keyring: E", true},
  };
  for (const auto& c : cases) {
    host::FakeServices f;
    f.clock.now = kNow;
    f.programs.answers["lsblk"] = platform::ProgramOutput{0, "SER-1\n", ""};
    // A start time stored beforehand shows that no failure replaces or removes it.
    f.credentials.set("kestrio", "exam_start_time", "123");
    (f.credentials.*c.errors)[c.key] = "E";
    auto answer = mark_exam_as_started(f.services);
    ASSERT_FALSE(answer.has_value()) << c.text;
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(f.logs.sys.back(), std::string("[ERROR] ") + c.text);
    EXPECT_EQ(f.credentials.value("kestrio", "exam_status") != nullptr, c.lock_written) << c.text;
    EXPECT_EQ(*f.credentials.value("kestrio", "exam_start_time"), "123") << "the earlier start time stays";
    f.credentials.write_errors.clear();
    f.credentials.open_errors.clear();
    // With the errors cleared, the check blocks exactly when the lock record was written before
    // the failure.
    EXPECT_EQ(check_exam_status(f.services), c.lock_written) << c.text;
  }

  // When the executable path lookup fails, the drive lookup fails with it, and a clock before 1970
  // fails after that; neither writes a lock.
  fakes.exe.exe = fail("brak ścieżki");
  EXPECT_EQ(mark_exam_as_started(services).error(), "Błąd get_drive_serial: brak ścieżki");
  fakes.exe.exe = std::filesystem::path("/media/usb/kestrio");
  fakes.clock.now = -5;
  auto answer = mark_exam_as_started(services);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Błąd czasu: "));
  EXPECT_EQ(log().back(), "[ERROR] " + answer.error());
  EXPECT_EQ(stored("exam_status"), nullptr);
}

// Near misses with extra spaces, other case, empty or short text are all refused and leave the
// lock in place; nothing is logged on any path.
TEST_F(LockTest, ResetNeedsTheExactPassword) {
  lock("SER-1", 10);
  store("exam_start_time", "1");
  for (const char* wrong : {"tajne ", " tajne", "Tajne", "", "tajn"}) {
    EXPECT_EQ(reset_exam_config(services, wrong, "tajne").error(), "Niepoprawne haslo administratora") << wrong;
  }
  EXPECT_NE(stored("exam_status"), nullptr);
  EXPECT_TRUE(log().empty());

  EXPECT_TRUE(reset_exam_config(services, "tajne", "tajne").has_value());
  EXPECT_EQ(stored("exam_status"), nullptr);
  EXPECT_NE(stored("exam_start_time"), nullptr);
  // Removing a missing lock, or a removal that fails, still answers success; only an open failure
  // is an error.
  EXPECT_TRUE(reset_exam_config(services, "tajne", "tajne").has_value()) << "no lock to remove is still a success";
  fakes.credentials.remove_errors["exam_status"] = "odmowa";
  EXPECT_TRUE(reset_exam_config(services, "tajne", "tajne").has_value());
  fakes.credentials.open_errors["exam_status"] = "brak usługi";
  EXPECT_EQ(reset_exam_config(services, "tajne", "tajne").error(), "Błąd keyring: brak usługi");
  EXPECT_TRUE(log().empty());
}

// The second call finds nothing to remove and logs the other line, but still succeeds.
TEST_F(LockTest, ClearLockTwice) {
  lock("SER-1", 10);
  EXPECT_TRUE(clear_exam_lock(services).has_value());
  EXPECT_TRUE(clear_exam_lock(services).has_value());
  std::vector<std::string> expected = {"[INFO] Wyczyszczono exam_status (blokada egzaminu)",
                                       "[INFO] exam_status nie istniał w keyring"};
  EXPECT_EQ(log(), expected);
  fakes.credentials.open_errors["exam_status"] = "X";
  EXPECT_EQ(clear_exam_lock(services).error(), "Błąd keyring: X");
}

// Covers the window boundary at 119 and 120 seconds, a stamp ahead of the clock and a leading +.
// Stamps with spaces, a sign, letters or nothing are errors rather than a plain false.
TEST_F(LockTest, RestartOverrideLastsTwoMinutes) {
  EXPECT_EQ(check_restart_override_enabled(services), false) << "no override set";
  ASSERT_TRUE(enable_restart_override(services).has_value());
  EXPECT_EQ(*stored("allow_restart_override"), "1700000000");

  struct Case {
    std::string value;
    bool enabled;
  } cases[] = {{std::to_string(kNow - 119), true}, {std::to_string(kNow - 120), false},
               {std::to_string(kNow + 500), true}, {"+" + std::to_string(kNow - 5), true}};
  for (const auto& c : cases) {
    store("allow_restart_override", c.value);
    EXPECT_EQ(check_restart_override_enabled(services), c.enabled) << c.value;
  }
  for (std::string bad : {" " + std::to_string(kNow), std::to_string(kNow) + " ", std::string("-1"),
                          std::string("x"), std::string("")}) {
    store("allow_restart_override", bad);
    EXPECT_EQ(check_restart_override_enabled(services).error(), "Nieprawidłowy timestamp w keyring") << bad;
  }
  EXPECT_NE(stored("allow_restart_override"), nullptr) << "checking removes nothing";
  EXPECT_TRUE(log().empty());

  ASSERT_TRUE(clear_restart_override(services).has_value());
  EXPECT_EQ(stored("allow_restart_override"), nullptr);
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Wyczyszczono allow_restart_override"});
  ASSERT_TRUE(clear_restart_override(services).has_value());
  EXPECT_EQ(log().size(), 1u) << "nothing to clear is not logged";
}

// Open and write failures carry the store's text after a fixed prefix; a negative clock fails both
// enabling and checking.
TEST_F(LockTest, RestartOverrideErrors) {
  fakes.credentials.write_errors["allow_restart_override"] = "pełny";
  EXPECT_EQ(enable_restart_override(services).error(), "Błąd zapisania do keyring: pełny");
  fakes.credentials.open_errors["allow_restart_override"] = "brak";
  EXPECT_EQ(enable_restart_override(services).error(), "Błąd keyring: brak");
  EXPECT_EQ(check_restart_override_enabled(services).error(), "Błąd keyring: brak");
  EXPECT_EQ(clear_restart_override(services).error(), "Błąd keyring: brak");
  fakes.credentials.open_errors.clear();
  fakes.clock.now = -1;
  EXPECT_TRUE(enable_restart_override(services).error().starts_with("Błąd czasu: "));
  store("allow_restart_override", "5");
  EXPECT_TRUE(check_restart_override_enabled(services).error().starts_with("Błąd czasu: "));
}

// Rows cover the alert boundary at 14400 and 14401 seconds, mixed hours, minutes and seconds,
// hours above 99, and a clock behind the start, which shows zero elapsed but the earlier clock
// time.
TEST_F(LockTest, StartTimeReport) {
  // 2023-11-14 09:00:00 UTC; the fake clock's local time is UTC.
  constexpr std::int64_t start = 1'699'952'400;
  struct Case {
    std::int64_t elapsed;
    std::string expected;
  } cases[] = {
      {14'709, "EGZAMIN TRWAL: 2023-11-14 09:00:00 do 2023-11-14 13:05:09 (04h 05m 09s)"
               "\n\n\u26A0\uFE0F ALERT: Egzamin trwa dłużej niż 4 godziny!"},
      {14'400, "EGZAMIN TRWAL: 2023-11-14 09:00:00 do 2023-11-14 13:00:00 (04h 00m 00s)"},
      {14'401, "EGZAMIN TRWAL: 2023-11-14 09:00:00 do 2023-11-14 13:00:01 (04h 00m 01s)"
               "\n\n\u26A0\uFE0F ALERT: Egzamin trwa dłużej niż 4 godziny!"},
      {0, "EGZAMIN TRWAL: 2023-11-14 09:00:00 do 2023-11-14 09:00:00 (00h 00m 00s)"},
      {360'000, "EGZAMIN TRWAL: 2023-11-14 09:00:00 do 2023-11-18 13:00:00 (100h 00m 00s)"
                "\n\n\u26A0\uFE0F ALERT: Egzamin trwa dłużej niż 4 godziny!"},
      {-60, "EGZAMIN TRWAL: 2023-11-14 09:00:00 do 2023-11-14 08:59:00 (00h 00m 00s)"},
  };
  store("exam_start_time", std::to_string(start));
  for (const auto& c : cases) {
    fakes.clock.now = start + c.elapsed;
    EXPECT_EQ(get_exam_start_time(services).value_or("error"), c.expected) << c.elapsed;
  }
  EXPECT_TRUE(log().empty());
}

// A missing start time is a normal answer and a leading + is accepted. Text that is not a decimal,
// or a number no calendar date can show, is an error with the same message.
TEST_F(LockTest, StartTimeReportEdges) {
  EXPECT_EQ(get_exam_start_time(services).value(), "(czas startu nie zostal zarejestrowany)");
  store("exam_start_time", "+1699952400");
  EXPECT_TRUE(get_exam_start_time(services).has_value());
  for (const char* bad : {"abc", "-5", " 1", "", "18446744073709551616"}) {
    store("exam_start_time", bad);
    EXPECT_EQ(get_exam_start_time(services).error(), "Nieprawidłowy timestamp startu") << bad;
  }
  // Far beyond any calendar date: an error answer, not a crash.
  for (const char* huge : {"18446744073709551615", "9223372036854775807", "100000000000000000"}) {
    store("exam_start_time", huge);
    EXPECT_EQ(get_exam_start_time(services).error(), "Nieprawidłowy timestamp startu") << huge;
  }
  fakes.credentials.open_errors["exam_start_time"] = "brak";
  EXPECT_EQ(get_exam_start_time(services).error(), "Błąd keyring: brak");
}

// --- through the command table --------------------------------------------------------------

struct Answer {
  // What the responder received: whether the command succeeded, and its JSON text or error text.
  bool ok = false;
  std::string text;
};

Answer call(host::FakeServices& fakes, const char* name, std::string args = "{}") {
  // Built once and shared by every call; each call gets a new FakeApp.
  static const host::CommandTable table = host::build_command_table();
  host::FakeApp app;
  Answer answer;
  framework::Invoke invoke;
  invoke.command = name;
  invoke.args = *framework::RawArgs::parse(std::move(args));
  invoke.window_label = "main";
  // The responder stores its result into answer, which call returns once dispatch_command is done;
  // the tests read it at once.
  invoke.responder = framework::Responder([&answer](bool ok, std::string text) { answer = {ok, std::move(text)}; });
  EXPECT_TRUE(host::dispatch_command(table, fakes.services, std::move(invoke), app)) << name;
  return answer;
}

// The flags are read with load() after each call; a string where a boolean is needed is refused
// with an argument error and leaves both flags set.
TEST(ExamLockCommands, ExamModeSetsBothFlags) {
  host::FakeServices fakes;
  EXPECT_EQ(call(fakes, "set_exam_mode", R"({"enabled":true})").text, "null");
  EXPECT_TRUE(app_monitor_enabled.load() && exam_mode_enabled.load());
  auto refused = call(fakes, "set_exam_mode", R"({"enabled":"false"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("invalid args `enabled` for command `set_exam_mode`")) << refused.text;
  EXPECT_TRUE(app_monitor_enabled.load() && exam_mode_enabled.load()) << "a refused call changes nothing";
  EXPECT_EQ(call(fakes, "set_exam_mode", R"({"enabled":false})").text, "null");
  EXPECT_FALSE(app_monitor_enabled.load() || exam_mode_enabled.load());
}

TEST(ExamLockCommands, PasswordsComeFromTheConfigurationFile) {
  // A directory named by process id holds kestrio.config.json; the executable path points into it,
  // so the runtime configuration is read from there.
  auto dir = std::filesystem::temp_directory_path() / ("kestrio-lock-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "kestrio.config.json") << R"({"admin_password": "adm1n", "secret_exit_password": "wyj scie"})";
  host::FakeServices fakes;
  fakes.exe.exe = dir / "kestrio";
  fakes.credentials.set("kestrio", "exam_status", "x");

  // The trailing space makes the password wrong, so the lock stays until the exact one is sent.
  auto wrong = call(fakes, "reset_exam_config", R"({"adminPass":"adm1n "})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, "Niepoprawne haslo administratora");
  EXPECT_NE(fakes.credentials.value("kestrio", "exam_status"), nullptr);
  auto right = call(fakes, "reset_exam_config", R"({"adminPass":"adm1n"})");
  EXPECT_TRUE(right.ok);
  EXPECT_EQ(right.text, "null");
  EXPECT_EQ(fakes.credentials.value("kestrio", "exam_status"), nullptr);

  // Passwords compare exactly, including the inner space; the answers are the JSON texts true and
  // false.
  EXPECT_EQ(call(fakes, "validate_secret_exit_password", R"({"password":"wyj scie"})").text, "true");
  EXPECT_EQ(call(fakes, "validate_secret_exit_password", R"({"password":"wyjscie"})").text, "false");
  std::filesystem::remove_all(dir);
}

// Status commands answer null, checks answer true or false, and the start time comes back as a
// quoted JSON string; an error answer carries the bare error text.
TEST(ExamLockCommands, AnswersCrossAsJson) {
  host::FakeServices fakes;
  fakes.clock.now = kNow;
  fakes.programs.answers["lsblk"] = platform::ProgramOutput{0, "SER-1\n", ""};
  EXPECT_EQ(call(fakes, "check_exam_status").text, "false");
  EXPECT_EQ(call(fakes, "mark_exam_as_started").text, "null");
  EXPECT_EQ(call(fakes, "check_exam_status").text, "true");
  EXPECT_EQ(call(fakes, "get_exam_start_time").text, "\"EGZAMIN TRWAL: 2023-11-14 22:13:20 do 2023-11-14 22:13:20 (00h 00m 00s)\"");
  EXPECT_EQ(call(fakes, "enable_restart_override").text, "null");
  EXPECT_EQ(call(fakes, "check_restart_override_enabled").text, "true");
  EXPECT_EQ(call(fakes, "clear_restart_override").text, "null");
  EXPECT_EQ(call(fakes, "clear_exam_lock").text, "null");
  EXPECT_EQ(call(fakes, "check_exam_status").text, "false");
  fakes.credentials.open_errors["exam_status"] = "X";
  auto failed = call(fakes, "check_exam_status");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "Błąd keyring w check_exam_status: X");
}

}  // namespace
}  // namespace kestrio::guards
