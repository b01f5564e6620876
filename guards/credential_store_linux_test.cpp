// The real credential store against a gnome-keyring daemon on a private
// session bus, started here with a temporary home.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guards/credential_store.h"

namespace kestrio::guards {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Starts `argv` with `env`, feeding `input` to its standard input and, when
// `output` is given, collecting its standard output until it closes it.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
            std::string* output) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (output) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) pid = -1;
  if (pid > 0 && !input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  if (output) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  return pid;
}

bool name_has_owner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

template <class Pred>
bool wait_for(Pred pred) {
  for (int i = 0; i < 200; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// One private session bus for the whole suite (the process keeps a single
// connection to it); keyring daemons come and go on it with the same home.
class RealKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dbus_ = find_program("dbus-daemon");
    keyring_ = find_program("gnome-keyring-daemon");
    if (!dbus_ || !keyring_) return;
    char pattern[] = "/tmp/kestrio-keyring-XXXXXX";
    if (!mkdtemp(pattern)) return;
    home_ = pattern;
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    std::string out;
    spawn({dbus_->string(), "--session", "--fork", "--print-address=1", "--print-pid=1"}, base_env(), "", &out);
    auto newline = out.find('\n');
    if (newline == std::string::npos) return;
    address_ = out.substr(0, newline);
    bus_pid_ = static_cast<pid_t>(std::atoi(out.c_str() + newline + 1));
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The daemon is stopped at the end; that must not end this process.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
  }

  static void TearDownTestSuite() {
    stop_keyring();
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    bus_pid_ = -1;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!home_.empty()) fs::remove_all(home_);
  }

  void SetUp() override {
    if (!dbus_ || !keyring_) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    ASSERT_FALSE(address_.empty()) << "the private session bus did not start";
    if (keyring_pid_ <= 0) {
      ASSERT_TRUE(start_keyring());
    }
  }

  static std::vector<std::string> base_env() {
    return {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(), "PATH=/usr/bin:/bin"};
  }

  static bool start_keyring() {
    auto env = base_env();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    keyring_pid_ = spawn({keyring_->string(), "--foreground", "--unlock", "--components=secrets"}, env, "pw", nullptr);
    return keyring_pid_ > 0 && wait_for([] { return name_has_owner("org.freedesktop.secrets"); });
  }

  static void stop_keyring() {
    if (keyring_pid_ <= 0) return;
    kill(keyring_pid_, SIGTERM);
    waitpid(keyring_pid_, nullptr, 0);
    keyring_pid_ = -1;
    wait_for([] { return !name_has_owner("org.freedesktop.secrets"); });
  }

  static std::unique_ptr<CredentialEntry> entry(const char* user) {
    auto opened = system_credential_store().open("kestrio-test", user);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    return opened ? std::move(*opened) : nullptr;
  }

  static inline std::optional<fs::path> dbus_, keyring_;
  static inline fs::path home_;
  static inline std::string address_;
  static inline pid_t bus_pid_ = -1, keyring_pid_ = -1;
};

TEST_F(RealKeyring, WriteReadReplaceRemove) {
  auto e = entry("cycle");
  ASSERT_TRUE(e);
  auto missing = e->read();
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());

  ASSERT_TRUE(e->write("{\"drive_serial\":\"Zażółć\",\"timestamp\":1}").has_value());
  EXPECT_EQ(e->read().value_or("?"), "{\"drive_serial\":\"Zażółć\",\"timestamp\":1}");
  ASSERT_TRUE(e->write("1700000000").has_value());
  // A second handle sees the replaced value: one item per key, not two.
  EXPECT_EQ(entry("cycle")->read().value_or("?"), "1700000000");

  ASSERT_TRUE(e->remove().has_value());
  EXPECT_FALSE(e->read().has_value());
  auto again = e->remove();
  ASSERT_FALSE(again.has_value());
  EXPECT_FALSE(again.error().empty());
}

TEST_F(RealKeyring, KeysAreSeparate) {
  auto a = entry("first"), b = entry("second");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->write("A").has_value());
  ASSERT_TRUE(b->write("B").has_value());
  ASSERT_TRUE(a->remove().has_value());
  EXPECT_EQ(b->read().value_or("?"), "B");
  EXPECT_FALSE(a->read().has_value());
  ASSERT_TRUE(b->remove().has_value());
}

TEST_F(RealKeyring, EntryOutlivesRestartOfTheDaemon) {
  ASSERT_TRUE(entry("restart")->write("42").has_value());
  stop_keyring();
  ASSERT_TRUE(start_keyring());
  auto e = entry("restart");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->read().value_or("missing"), "42");
  ASSERT_TRUE(e->remove().has_value());
}

// The process keeps its first bus connection, so this runs in a fresh child
// whose session bus address leads nowhere.
TEST(CredentialStoreWithoutBus, OpenFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrio-bus", 1);
        auto opened = system_credential_store().open("kestrio-test", "x");
        std::exit(!opened && !opened.error().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrio::guards
