/*
 * Keeps an examination lock in the credential store: a JSON record of drive serial and second
 * under kExamStatusKey, and decimal seconds under kExamStartTimeKey and kRestartOverrideKey.
 * mark_exam_as_started writes the record and the start time. check_exam_status parses the record
 * through LockReader and decides from the drive serial and the record's age. The override and
 * start-time commands read their seconds with parse_unsigned_decimal. Each command that uses the
 * store opens its entries afresh, so the store is the only state shared between calls.
 */
#include "guards/exam_lock.h"

#include <limits>
#include <memory>
#include <vector>

#include "guards/drive_identity.h"
#include "platform/json.h"

namespace kestrio::guards {

namespace {

using EntryPtr = std::unique_ptr<CredentialEntry>;

// A new handle per call under the shared service name; nothing is cached between commands.
Result<EntryPtr> open_entry(const host::Services& services, const char* user) {
  return services.credentials.open(kCredentialService, user);
}

// Now as whole seconds since the epoch; a clock before 1970 is the one failure.
Result<std::uint64_t> now_seconds(const host::Services& services) {
  std::int64_t now = services.clock.now_unix();
  if (now < 0) return fail("the system clock is set before 1970-01-01 00:00:00 UTC");
  return static_cast<std::uint64_t>(now);
}

// Clamps instead of wrapping: a stamp an hour ahead (then = now + 3600) gives 0, so a record or
// override dated in the future counts as just written.
std::uint64_t elapsed_since(std::uint64_t then, std::uint64_t now) { return now > then ? now - then : 0; }

// Logs "[ERROR] " and the text, then answers the text as the error.
std::unexpected<std::string> logged_failure(const host::Services& services, std::string text) {
  services.logs.write_sys_log("[ERROR] " + text);
  return fail(std::move(text));
}

// Reads the lock record in one pass over the JSON events, so that repeated
// keys and trailing text are refused rather than silently resolved.
class LockReader final : public nlohmann::json_sax<Json> {
 public:
  ExamLockInfo info;
  std::string problem;

  // finished_ is set only by close() when the top-level container ends with its fields in place,
  // so a text that stops early is never complete.
  bool complete() const { return problem.empty() && finished_; }

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "boolean `true`" : "boolean `false`"); }
  // Negative numbers keep their sign and are flagged, so in the timestamp place -1 gives "invalid
  // value: integer `-1`, expected u64", while in the serial place it stays a type error.
  bool number_integer(number_integer_t value) override {
    if (value >= 0) return unsigned_value(static_cast<std::uint64_t>(value));
    return scalar_with_value("integer `" + std::to_string(value) + "`", true);
  }
  bool number_unsigned(number_unsigned_t value) override { return unsigned_value(value); }
  bool number_float(number_float_t, const string_t& text) override {
    return scalar("floating point `" + text + "`");
  }
  bool string(string_t& value) override {
    if (depth_ == 1 && field() == Field::serial) {
      info.drive_serial = value;
      return taken();
    }
    return scalar("string \"" + value + "\"");
  }
  bool binary(binary_t&) override { return scalar("bytes"); }

  // The first container decides between the object form and the two-element array form. At depth 1
  // only the value of an unknown key may itself be a container; in the serial or timestamp place,
  // and in every array slot, mismatch refuses it. Deeper containers only move depth_.
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      shape_ = Shape::object;
    } else if (depth_ == 1 && field() != Field::skipped) {
      return mismatch("map");
    }
    ++depth_;
    return true;
  }
  // Keys are read only one level down, so drive_serial inside a skipped value such as [1,
  // {"drive_serial": 1}] touches nothing. The seen flag is set at the key itself, so a second
  // timestamp key is refused before its value is parsed.
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (name == "drive_serial" || name == "timestamp") {
      bool serial = name == "drive_serial";
      bool& seen = serial ? seen_serial_ : seen_time_;
      if (seen) return refuse("duplicate field `" + name + "`");
      seen = true;
      pending_ = serial ? Field::serial : Field::time;
    } else {
      pending_ = Field::skipped;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      shape_ = Shape::array;
    } else if (depth_ == 1 && field() != Field::skipped) {
      return mismatch("sequence");
    }
    ++depth_;
    return true;
  }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    if (problem.empty()) problem = error.what();
    return false;
  }

 private:
  enum class Shape { none, object, array };
  enum class Field { none, serial, time, skipped };

  // Which field the next value at the top level fills.
  Field field() const {
    if (shape_ == Shape::object) return pending_;
    // The array form is positional: element 0 is the serial, 1 the timestamp, and every later
    // element gets none, which mismatch reports as a length error.
    if (shape_ == Shape::array) return elements_ == 0 ? Field::serial : elements_ == 1 ? Field::time : Field::none;
    return Field::none;
  }

  bool unsigned_value(std::uint64_t value) {
    if (depth_ == 1 && field() == Field::time) {
      info.timestamp = value;
      return taken();
    }
    return scalar("integer `" + std::to_string(value) + "`");
  }

  bool scalar(std::string what) { return scalar_with_value(std::move(what), false); }

  // A value that is not what its place asks for (or is skipped).
  bool scalar_with_value(std::string what, bool negative) {
    // A scalar with no container around it is the whole text, e.g. "5" or "null", which is never a
    // record.
    if (depth_ == 0) return refuse("invalid type: " + what + ", expected struct ExamLockInfo");
    if (depth_ > 1) return true;
    if (field() == Field::skipped) return taken();
    if (negative && field() == Field::time) return refuse("invalid value: " + what + ", expected u64");
    return mismatch(what);
  }

  // Picks the message from the place the value was meant for. A value past the end of the array
  // reports the length it would make: in ["X",5,6], elements_ is 2 when 6 arrives, giving invalid
  // length 3.
  bool mismatch(const std::string& what) {
    switch (field()) {
      case Field::serial: return refuse("invalid type: " + what + ", expected a string");
      case Field::time: return refuse("invalid type: " + what + ", expected u64");
      default: return refuse(length_problem(elements_ + 1));
    }
  }

  bool taken() {
    ++elements_;
    pending_ = Field::none;
    return true;
  }

  // Reaching depth 0 checks the finished record: an object needs both seen flags and an array
  // exactly two elements, e.g. ["X"] closes with elements_ 1 and gives invalid length 1. Only this
  // path sets finished_.
  bool close() {
    --depth_;
    if (depth_ == 1) return taken();  // a skipped container ended
    if (depth_ != 0) return true;
    if (shape_ == Shape::object) {
      if (!seen_serial_) return refuse("missing field `drive_serial`");
      if (!seen_time_) return refuse("missing field `timestamp`");
    } else if (elements_ != 2) {
      return refuse(length_problem(elements_));
    }
    finished_ = true;
    return true;
  }

  static std::string length_problem(std::size_t n) {
    return "invalid length " + std::to_string(n) + ", expected struct ExamLockInfo with 2 elements";
  }

  bool refuse(std::string text) {
    if (problem.empty()) problem = std::move(text);
    return false;
  }

  Shape shape_ = Shape::none;
  Field pending_ = Field::none;
  std::size_t depth_ = 0, elements_ = 0;
  bool seen_serial_ = false, seen_time_ = false, finished_ = false;
};

}  // namespace

// Builds the text by hand so the key order and compact form stay fixed. The serial is escaped
// through the JSON library's dump, which throws on text that is not valid UTF-8; the catch turns
// that into the error. The timestamp is plain decimal, so any 64-bit value round-trips.
Result<std::string> write_exam_lock_info(const ExamLockInfo& info) {
  try {
    return "{\"drive_serial\":" + Json(info.drive_serial).dump() + ",\"timestamp\":" + std::to_string(info.timestamp) +
           "}";
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<ExamLockInfo> read_exam_lock_info(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the record never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  LockReader reader;
  bool ok = false;
  try {
    // The fourth argument asks for a strict parse, so text after the record, such as a trailing x
    // or a second {}, is an error; the fifth leaves comments unaccepted.
    ok = Json::sax_parse(text, &reader, Json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!ok || !reader.complete()) return fail(reader.problem.empty() ? "invalid lock record" : reader.problem);
  return reader.info;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before value * 10 + digit could pass the maximum: at value 1844674407370955161 a
    // digit 5 gives exactly 18446744073709551615, while 6 exceeds (max - 6) / 10 =
    // 1844674407370955160 and returns nothing.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Answers true when the start is to be blocked. The order is fixed: no stored record allows, an
// unparsable one blocks without asking for the drive, a different known drive allows, and only
// then does the age decide.
Result<bool> check_exam_status(const host::Services& services) {
  auto& logs = services.logs;
  logs.write_sys_log("[INFO] check_exam_status: rozpoczęcie sprawdzania");
  auto entry = open_entry(services, kExamStatusKey);
  if (!entry) return logged_failure(services, "Błąd keyring w check_exam_status: " + entry.error());
  auto stored = (*entry)->read();
  if (!stored) {
    logs.write_sys_log("[INFO] Klucz exam_status nie istnieje w keyring (" + stored.error() +
                       "), egzamin nie był uruchomiony - POZWALAM");
    return false;
  }
  logs.write_sys_log("[INFO] Odczytano dane z keyring: " + *stored);
  auto info = read_exam_lock_info(*stored);
  // A record that does not parse blocks the start, whatever its content or age.
  if (!info) {
    logs.write_sys_log("[INFO] Wykryto stary format danych w keyring (błąd parsowania: " + info.error() +
                       ") - traktuję jako zablokowany");
    return true;
  }
  auto current = get_drive_serial(services);
  if (!current) return logged_failure(services, "Błąd get_drive_serial w check: " + current.error());
  logs.write_sys_log("[INFO] Porównanie dysków - zapisany: '" + info->drive_serial + "', aktualny: '" + *current +
                     "'");
  // Only two known serials that differ allow the start; if either side is kUnknownSerial the age
  // rule still applies. The comparison is exact, so ser-1 and SER-1 count as different drives.
  if (info->drive_serial != *current && info->drive_serial != kUnknownSerial && *current != kUnknownSerial) {
    logs.write_sys_log("[INFO] Uruchomienie z innego dysku. Poprzedni: " + info->drive_serial +
                       ", Aktualny: " + *current + " - POZWALAM");
    return false;
  }
  auto now = now_seconds(services);
  if (!now) return fail("Błąd czasu: " + now.error());
  std::uint64_t elapsed = elapsed_since(info->timestamp, *now);
  logs.write_sys_log("[INFO] Sprawdzam interwał czasowy");
  // The boundary belongs to the allowed side: with kLockSeconds 14400, a record 14399 seconds old
  // blocks and one 14400 seconds old allows; a record dated ahead of the clock has elapsed 0 and
  // blocks.
  if (elapsed >= kLockSeconds) {
    logs.write_sys_log("[INFO] Interwał czasowy minął - POZWALAM");
    return false;
  }
  logs.write_sys_log("[INFO] Interwał czasowy nie minął - BLOKUJĘ");
  return true;
}

Status mark_exam_as_started(const host::Services& services) {
  auto& logs = services.logs;
  logs.write_sys_log("[INFO] mark_exam_as_started: rozpoczęcie");
  auto lock = open_entry(services, kExamStatusKey);
  if (!lock) return logged_failure(services, "Błąd keyring (exam_status): " + lock.error());
  auto serial = get_drive_serial(services);
  if (!serial) return logged_failure(services, "Błąd get_drive_serial: " + serial.error());
  logs.write_sys_log("[INFO] Wykryty dysk: " + *serial);
  auto now = now_seconds(services);
  if (!now) return logged_failure(services, "Błąd czasu: " + now.error());
  auto record = write_exam_lock_info({*serial, *now});
  if (!record) return logged_failure(services, "Błąd serializacji: " + record.error());
  if (auto written = (*lock)->write(*record); !written)
    return logged_failure(services, "Błąd zapisania do keyring (exam_status): " + written.error());
  logs.write_sys_log("[INFO] Zapisano blokadę uruchomienia dla dysku: " + *serial);

  // From here on the lock stays written even when the start time cannot be.
  auto start = open_entry(services, kExamStartTimeKey);
  if (!start) return logged_failure(services, "Błąd keyring (exam_start_time): " + start.error());
  // The clock is read again, so the start time can be one second later than the record's timestamp
  // if a second boundary passes between the two reads.
  auto start_now = now_seconds(services);
  if (!start_now) return logged_failure(services, "Błąd czasu (exam_start_time): " + start_now.error());
  if (auto written = (*start)->write(std::to_string(*start_now)); !written)
    return logged_failure(services, "Błąd zapisania czasu startu do keyring: " + written.error());
  logs.write_sys_log("[INFO] Zapisano czas startu egzaminu");
  return {};
}

// The password must match byte for byte, with no trimming or case folding. Only exam_status is
// removed; the start time stays, and no path logs anything.
Status reset_exam_config(const host::Services& services, std::string_view admin_pass,
                         std::string_view admin_password) {
  if (admin_pass != admin_password) return fail("Niepoprawne haslo administratora");
  auto entry = open_entry(services, kExamStatusKey);
  if (!entry) return fail("Błąd keyring: " + entry.error());
  (void)(*entry)->remove();  // nothing to remove is as good as removed
  return {};
}

Status clear_exam_lock(const host::Services& services) {
  auto entry = open_entry(services, kExamStatusKey);
  if (!entry) return fail("Błąd keyring: " + entry.error());
  if ((*entry)->remove()) services.logs.write_sys_log("[INFO] Wyczyszczono exam_status (blokada egzaminu)");
  else services.logs.write_sys_log("[INFO] exam_status nie istniał w keyring");
  return {};
}

Status enable_restart_override(const host::Services& services) {
  auto entry = open_entry(services, kRestartOverrideKey);
  if (!entry) return fail("Błąd keyring: " + entry.error());
  auto now = now_seconds(services);
  if (!now) return fail("Błąd czasu: " + now.error());
  if (auto written = (*entry)->write(std::to_string(*now)); !written)
    return fail("Błąd zapisania do keyring: " + written.error());
  return {};
}

Result<bool> check_restart_override_enabled(const host::Services& services) {
  auto entry = open_entry(services, kRestartOverrideKey);
  if (!entry) return fail("Błąd keyring: " + entry.error());
  auto stored = (*entry)->read();
  // Absent or unreadable means no override; text that is not plain decimal is an error instead.
  if (!stored) return false;
  auto since = parse_unsigned_decimal(*stored);
  if (!since) return fail("Nieprawidłowy timestamp w keyring");
  auto now = now_seconds(services);
  if (!now) return fail("Błąd czasu: " + now.error());
  // Strictly below kOverrideSeconds: a stamp 119 seconds old is enabled, one 120 seconds old is
  // not, and one ahead of the clock counts as 0 seconds old.
  return elapsed_since(*since, *now) < kOverrideSeconds;
}

Status clear_restart_override(const host::Services& services) {
  auto entry = open_entry(services, kRestartOverrideKey);
  if (!entry) return fail("Błąd keyring: " + entry.error());
  if ((*entry)->remove()) services.logs.write_sys_log("[INFO] Wyczyszczono allow_restart_override");
  return {};
}

namespace {

// Pads only values below 10, so hours past 99 keep all their digits, e.g. 100 stays "100".
std::string two_digits(std::uint64_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

}  // namespace

Result<std::string> get_exam_start_time(const host::Services& services) {
  auto entry = open_entry(services, kExamStartTimeKey);
  if (!entry) return fail("Błąd keyring: " + entry.error());
  auto stored = (*entry)->read();
  if (!stored) return std::string("(czas startu nie zostal zarejestrowany)");
  auto start = parse_unsigned_decimal(*stored);
  if (!start) return fail("Nieprawidłowy timestamp startu");
  auto now = now_seconds(services);
  if (!now) return fail("Błąd czasu: " + now.error());
  std::uint64_t elapsed = elapsed_since(*start, *now);

  constexpr const char* kFormat = "%Y-%m-%d %H:%M:%S";
  // A start beyond any calendar date is as unusable as one that is not a number.
  if (*start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail("Nieprawidłowy timestamp startu");
  // A value inside the signed range can still fail to format, e.g. 100000000000000000, and gets
  // the same message as text that is not a number.
  auto start_text = services.clock.format_local_at(static_cast<std::int64_t>(*start), kFormat);
  if (!start_text) return fail("Nieprawidłowy timestamp startu");
  auto now_text = services.clock.format_local_at(static_cast<std::int64_t>(*now), kFormat);
  if (!now_text) return fail("Błąd czasu: " + now_text.error());

  // Strictly greater than kLockSeconds: 14400 seconds gives no alert and 14401 does, while
  // check_exam_status already allows a start at 14400.
  std::string alert = elapsed > kLockSeconds ? "\n\n\u26A0\uFE0F ALERT: Egzamin trwa dłużej niż 4 godziny!" : "";
  // For elapsed 14709: 14709 / 3600 = 4 hours, and 14709 % 3600 = 309 gives 5 minutes and 9
  // seconds, so the text ends "(04h 05m 09s)".
  return "EGZAMIN TRWAL: " + *start_text + " do " + *now_text + " (" + two_digits(elapsed / 3600) + "h " +
         two_digits(elapsed % 3600 / 60) + "m " + two_digits(elapsed % 60) + "s)" + alert;
}

// Exact comparison with the configured exit password, with no trimming.
bool validate_secret_exit_password(std::string_view password, std::string_view secret_exit_password) {
  return password == secret_exit_password;
}

}  // namespace kestrio::guards
