// The real credential store against gnome-keyring daemons on private session
// buses: one of this process's own user (the store as an unelevated or root
// start uses it) and, when the tests run as root, one of a temporary user that
// the store reaches as that session user.
#include <fcntl.h>
#include <pwd.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guards/credential_helper.h"
#include "guards/credential_store.h"
#include "platform/session_programs.h"

namespace kestrio::guards {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SessionPrograms;

platform::EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::unique_ptr<CredentialStore> store_over(SessionPrograms& programs,
                                            const fs::path& helper = KESTRIO_KEYRING_HELPER) {
  return helper_credential_store(programs, {helper, {}, nullptr}, kCredentialCallLimit);
}

// What a store call answered and how long it took.
template <class F>
auto timed(F call) {
  auto start = std::chrono::steady_clock::now();
  auto result = call();
  return std::pair(std::move(result), std::chrono::steady_clock::now() - start);
}

// Locks the login keyring (the default collection) through the service's own
// method; locking never asks anything.
void lock_default_keyring(SessionPrograms& programs) {
  auto locked = programs.run("gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                       "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                                       "['/org/freedesktop/secrets/collection/login']"},
                             {5000ms, {}});
  ASSERT_TRUE(locked.has_value()) << locked.error();
  ASSERT_EQ(locked->exit_code, 0) << locked->err;
}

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
// The store runs its helper as this process's own user, as an unelevated
// copy does.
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
    auto self = platform::lookup_session_user(static_cast<std::uint32_t>(geteuid()));
    programs_ = platform::programs_as(self, static_cast<std::uint32_t>(geteuid()), process_env());
    store_ = store_over(*programs_);
  }

  static void TearDownTestSuite() {
    stop_keyring();
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    bus_pid_ = -1;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!home_.empty()) fs::remove_all(home_);
    store_.reset();
    programs_.reset();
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
    auto opened = store_->open("kestrio-test", user);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    return opened ? std::move(*opened) : nullptr;
  }

  static inline std::optional<fs::path> dbus_, keyring_;
  static inline fs::path home_;
  static inline std::string address_;
  static inline pid_t bus_pid_ = -1, keyring_pid_ = -1;
  static inline std::unique_ptr<SessionPrograms> programs_;
  static inline std::unique_ptr<CredentialStore> store_;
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


// Holds the keyring's prompter names on the bus and counts every call made to
// them: an unlock prompt of the keyring shows up here as at least one call.
class PrompterWatch {
 public:
  PrompterWatch() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;
    filter_ = g_dbus_connection_add_filter(bus_, &PrompterWatch::on_message, this, nullptr);
    for (const char* name : kNames) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", name, 4u /* do not queue */),
                                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        owned_ += code == 1 ? 1 : 0;
        g_variant_unref(reply);
      }
    }
  }
  ~PrompterWatch() {
    if (!bus_) return;
    for (const char* name : kNames) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    g_dbus_connection_remove_filter(bus_, filter_);
    g_object_unref(bus_);
  }
  bool ready() const { return owned_ == 2; }
  int calls() const { return calls_.load(); }

 private:
  static constexpr const char* kNames[] = {"org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter"};

  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      const char* destination = g_dbus_message_get_destination(message);
      const char* interface = g_dbus_message_get_interface(message);
      for (const char* name : kNames) {
        if (destination && std::string_view(destination) == name) {
          ++static_cast<PrompterWatch*>(self)->calls_;
          return message;
        }
      }
      if (interface && std::string_view(interface).starts_with("org.gnome.keyring.internal.Prompter"))
        ++static_cast<PrompterWatch*>(self)->calls_;
    }
    return message;
  }

  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  int owned_ = 0;
  std::atomic<int> calls_{0};
};

TEST_F(RealKeyring, LockedKeyringAnswersAnErrorAtOnceAndNeverPrompts) {
  ASSERT_TRUE(entry("locked")->write("1").has_value());
  auto opened_before = entry("locked");
  ASSERT_TRUE(opened_before);
  PrompterWatch prompter;
  ASSERT_TRUE(prompter.ready()) << "the prompter names could not be taken on the test bus";
  lock_default_keyring(*programs_);

  auto [opened, open_took] = timed([] { return store_->open("kestrio-test", "locked"); });
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "the default keyring is locked");
  EXPECT_LT(open_took, 2s);
  auto [read, read_took] = timed([&] { return opened_before->read(); });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "the default keyring is locked");
  EXPECT_LT(read_took, 2s);
  EXPECT_FALSE(opened_before->write("2").has_value());
  EXPECT_FALSE(opened_before->remove().has_value());
  EXPECT_EQ(prompter.calls(), 0);

  // Unlocked again by a new daemon; the value was never touched.
  stop_keyring();
  ASSERT_TRUE(start_keyring());
  EXPECT_EQ(entry("locked")->read().value_or("?"), "1");
  ASSERT_TRUE(entry("locked")->remove().has_value());
}

// The executable's own helper mode does the same (given the time to load the
// whole program: this checks what it does, not how fast it starts).
TEST_F(RealKeyring, TheExecutablesHelperModeReachesTheSameEntries) {
  auto own = helper_credential_store(*programs_, {fs::path(KESTRIO_EXECUTABLE), {kCredentialHelperFlag}, nullptr}, 20s);
  auto opened = own->open("kestrio-test", "mode");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE((*opened)->write("via the executable").has_value());
  EXPECT_EQ(entry("mode")->read().value_or("?"), "via the executable");
  ASSERT_TRUE((*opened)->remove().has_value());
  EXPECT_FALSE(entry("mode")->read().has_value());
}

// The store is made at start from the helper on the drive, which may be pulled,
// or have its helper replaced, before the next call: each call runs the copy
// taken at start. Both helpers: the small one beside the executable, and the
// executable's own mode.
TEST_F(RealKeyring, EveryCallAnswersAsBeforeOnceTheDriveIsGone) {
  struct Case {
    const char* what;
    bool small;
    bool replaced;  // the helper's file replaced instead of the drive pulled
  } cases[] = {
      {"small helper, drive pulled", true, false},
      {"small helper, replaced by another program", true, true},
      {"the executable's own mode, drive pulled", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/kestrio-drive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path drive = pattern;
    fs::copy_file(KESTRIO_EXECUTABLE, drive / "kestrio");
    if (c.small) fs::copy_file(KESTRIO_KEYRING_HELPER, drive / "kestrio-keyring");
    auto store = helper_credential_store(
        *programs_, credential_helper_for(drive / "kestrio", drive / "kestrio", static_cast<std::uint32_t>(geteuid())),
        20s);
    auto first = store->open("kestrio-test", "pulled");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE((*first)->write("przed").has_value());

    if (c.replaced) {
      fs::remove(drive / "kestrio-keyring");
      std::ofstream(drive / "kestrio-keyring") << "#!/bin/sh\necho replaced >&2\nexit 1\n";
      fs::permissions(drive / "kestrio-keyring", fs::perms::owner_all);
    } else {
      fs::remove_all(drive);
    }
    auto opened = store->open("kestrio-test", "pulled");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ((*opened)->read().value_or("?"), "przed");
    ASSERT_TRUE((*opened)->write("po").has_value());
    EXPECT_EQ(entry("pulled")->read().value_or("?"), "po");
    ASSERT_TRUE((*first)->remove().has_value());
    EXPECT_FALSE((*opened)->read().has_value());
    fs::remove_all(drive);
  }
}

// Which helper runs: the small one when a regular file of that name lies next
// to the executable, else the executable's own mode. A root process takes the
// small one only when it is root's and nobody else may change it (root never
// runs a file that a user could have written); the executable it runs itself
// is its own mode.
TEST(CredentialHelperChoice, TheSmallHelperWhenItLiesNextToTheExecutable) {
  char pattern[] = "/tmp/kestrio-choice-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  fs::copy_file("/bin/true", dir / "kestrio");
  const fs::path self = dir / "kestrio";
  const std::uint32_t me = static_cast<std::uint32_t>(geteuid());
  auto own_mode = [&](const CredentialHelper& h) {
    return h.program.value_or("") == dir / "kestrio" && h.leading_args == std::vector<std::string>{kCredentialHelperFlag};
  };
  auto small = [&](const CredentialHelper& h) {
    return h.program.value_or("") == dir / "kestrio-keyring" && h.leading_args.empty();
  };

  auto alone = credential_helper_for(self, self, me);
  EXPECT_TRUE(own_mode(alone));
  EXPECT_TRUE(alone.image) << "the own mode runs a copy";

  fs::copy_file("/bin/true", dir / "kestrio-keyring");
  fs::permissions(dir / "kestrio-keyring", fs::perms(0755));
  auto beside = credential_helper_for(self, self, me);
  EXPECT_TRUE(small(beside));
  EXPECT_TRUE(beside.image) << "the small helper runs a copy";

  // A link or a pipe in its place is no helper.
  fs::remove(dir / "kestrio-keyring");
  fs::create_symlink("/bin/true", dir / "kestrio-keyring");
  EXPECT_TRUE(own_mode(credential_helper_for(self, self, me)));
  fs::remove(dir / "kestrio-keyring");
  ASSERT_EQ(mkfifo((dir / "kestrio-keyring").c_str(), 0755), 0);
  EXPECT_TRUE(own_mode(credential_helper_for(self, self, me)));
  fs::remove(dir / "kestrio-keyring");

  if (me == 0) {
    fs::copy_file("/bin/true", dir / "kestrio-keyring");
    struct Mode {
      unsigned mode;
      uid_t owner;
      bool taken;
    } modes[] = {{0755, 0, true}, {0775, 0, false}, {0757, 0, false}, {0755, 4321, false}};
    for (const auto& m : modes) {
      ASSERT_EQ(chown((dir / "kestrio-keyring").c_str(), m.owner, 0), 0);
      ASSERT_EQ(chmod((dir / "kestrio-keyring").c_str(), m.mode), 0);
      EXPECT_EQ(small(credential_helper_for(self, self, 0)), m.taken) << std::oct << m.mode << " owner " << m.owner;
      // A user's own process takes the user's file.
      EXPECT_TRUE(small(credential_helper_for(self, self, 4321))) << std::oct << m.mode << " owner " << m.owner;
    }
  }
  auto unknown = credential_helper_for(fail("No such file or directory (os error 2)"), self, me);
  EXPECT_FALSE(unknown.program.has_value());
  fs::remove_all(dir);
}

// A listening socket that never accepts: a bus that does not answer at all.
struct SilentSocket {
  int fd = -1;
  std::string path;
  SilentSocket() {
    path = "/tmp/kestrio-silent-" + std::to_string(getpid());
    ::unlink(path.c_str());
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~SilentSocket() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
};

// Unreachable services answer an error within the limit. The helper takes the
// bus from the process's environment here (the store of an unelevated copy).
TEST(CredentialStoreUnreachable, AnswersAnErrorWithinTheLimit) {
  SilentSocket silent;
  ASSERT_GE(silent.fd, 0);
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  auto self = platform::lookup_session_user(static_cast<std::uint32_t>(geteuid()));
  auto programs = platform::programs_as(self, static_cast<std::uint32_t>(geteuid()), process_env());
  auto store = store_over(*programs);
  for (std::string address : {std::string("unix:path=/nonexistent/kestrio-bus"), "unix:path=" + silent.path}) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto [opened, took] = timed([&] { return store->open("kestrio-test", "x"); });
    ASSERT_FALSE(opened.has_value()) << address;
    EXPECT_FALSE(opened.error().empty()) << address;
    // A bus that never answers holds the call until the limit ends it.
    EXPECT_LT(took, kCredentialCallLimit + 2s) << address;
  }
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");

  // And a helper that cannot be run at all.
  auto without = store_over(*programs, "/nonexistent/kestrio");
  auto opened = without->open("kestrio-test", "x");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}


// A temporary user with a session bus and an unlocked keyring of their own,
// all run as that user; the store reaches them as an elevated copy does, as
// the session user. Needs root (to create the user); everything made here is
// removed at the end, also after a failure.
class SessionUserKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0 || !find_program("useradd") || !find_program("dbus-daemon") ||
        !find_program("gnome-keyring-daemon") || !find_program("secret-tool") || !find_program("gdbus"))
      return;
    char home[] = "/tmp/kestrio-user-XXXXXX";
    char helper[] = "/tmp/kestrio-helper-XXXXXX";
    if (!mkdtemp(home) || !mkdtemp(helper)) return;
    home_ = home;
    helper_dir_ = helper;
    name_ = "kestriot" + std::to_string(getpid());
    auto added = platform::system_programs().run(
        "useradd", {"--no-create-home", "--home-dir", home_.string(), "--shell", "/bin/sh", "--user-group", name_});
    if (!added || added->exit_code != 0) {
      setup_error_ = "useradd failed: " + (added ? added->err : added.error());
      return;
    }
    user_added_ = true;
    passwd* pw = getpwnam(name_.c_str());
    if (!pw) return;
    user_ = platform::SessionUser{static_cast<std::uint32_t>(pw->pw_uid), static_cast<std::uint32_t>(pw->pw_gid),
                                  name_, home_};
    fs::create_directories(home_ / "run");
    for (const auto& dir : {home_, home_ / "run"}) {
      if (chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
      fs::permissions(dir, fs::perms::owner_all);
    }
    // The executable where the user may run it, wherever the build lies.
    fs::permissions(helper_dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(KESTRIO_KEYRING_HELPER, helper_dir_ / "kestrio-keyring");

    env_ = std::make_shared<std::map<std::string, std::string>>();
    (*env_)["PATH"] = "/usr/bin:/bin";
    (*env_)["XDG_RUNTIME_DIR"] = (home_ / "run").string();
    programs_ = platform::programs_as(*user_, 0, [env = env_](std::string_view name) -> std::optional<std::string> {
      auto it = env->find(std::string(name));
      if (it == env->end()) return std::nullopt;
      return it->second;
    });
    // A bus without service activation: a stopped keyring stays stopped.
    {
      std::ofstream config(home_ / "bus.conf");
      config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                "<busconfig><type>session</type><listen>unix:dir="
             << (home_ / "run").string()
             << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                "</policy></busconfig>";
    }
    auto bus = as_user("dbus-daemon", {"--config-file=" + (home_ / "bus.conf").string(), "--fork",
                                       "--print-address=1", "--print-pid=1"});
    auto newline = bus.find('\n');
    if (newline == std::string::npos) {
      setup_error_ = "the session bus did not start";
      return;
    }
    (*env_)["DBUS_SESSION_BUS_ADDRESS"] = bus.substr(0, newline);
    bus_pid_ = static_cast<pid_t>(std::atoi(bus.c_str() + newline + 1));
    auto keyring = as_user("sh", {"-c",
                                  "printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets "
                                  ">/dev/null 2>&1 & echo $!"});
    keyring_pid_ = static_cast<pid_t>(std::atoi(keyring.c_str()));
    bool up = false;
    for (auto until = std::chrono::steady_clock::now() + 20s; !up && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      auto owner = programs_->run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                                "string:org.freedesktop.secrets"},
                                  {2000ms, {}});
      up = owner && owner->out.find("boolean true") != std::string::npos;
    }
    if (!up) setup_error_ = "the user's secret service did not start";
    store_ = store_over(*programs_, helper_dir_ / "kestrio-keyring");
  }

  static void TearDownTestSuite() {
    store_.reset();
    for (pid_t* pid : {&keyring_pid_, &bus_pid_}) {
      if (*pid > 0) kill(*pid, SIGKILL);
      *pid = -1;
    }
    // The keyring is a child of a shell that has ended: no longer ours to wait for.
    if (user_added_) {
      // Forced: a killed daemon may linger a moment as a zombie of the user.
      (void)platform::system_programs().run("userdel", {"--force", name_});
      user_added_ = false;
    }
    programs_.reset();
    for (const auto& dir : {home_, helper_dir_}) {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create the session user";
    if (!programs_ && setup_error_.empty())
      GTEST_SKIP() << "useradd, dbus-daemon, gnome-keyring-daemon, secret-tool or gdbus is not installed";
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  // The standard output of a program run as the user, "" when it failed.
  static std::string as_user(const std::string& program, const std::vector<std::string>& args) {
    auto result = programs_->run(program, args, {5000ms, {}});
    return result && result->exit_code == 0 ? result->out : std::string();
  }

  static inline std::string name_, setup_error_;
  static inline fs::path home_, helper_dir_;
  static inline bool user_added_ = false;
  static inline std::optional<platform::SessionUser> user_;
  static inline std::shared_ptr<std::map<std::string, std::string>> env_;
  static inline std::unique_ptr<SessionPrograms> programs_;
  static inline std::unique_ptr<CredentialStore> store_;
  static inline pid_t bus_pid_ = -1, keyring_pid_ = -1;
};

TEST_F(SessionUserKeyring, TheLockLivesInTheSessionUsersKeyring) {
  auto opened = store_->open("kestrio", "exam_status");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  auto& entry = **opened;
  const std::string lock = "{\"drive_serial\":\"1234-ABCD\",\"timestamp\":1700000000}";
  ASSERT_TRUE(entry.write(lock).has_value());
  // What the user's own tools see.
  EXPECT_EQ(as_user("secret-tool", {"lookup", "service", "kestrio", "username", "exam_status"}), lock);
  EXPECT_EQ(entry.read().value_or("?"), lock);
  ASSERT_TRUE(entry.write("1700000100").has_value());
  EXPECT_EQ(entry.read().value_or("?"), "1700000100");
  ASSERT_TRUE(entry.remove().has_value());
  auto gone = entry.read();
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "No matching entry found in secure storage");
  EXPECT_EQ(as_user("secret-tool", {"lookup", "service", "kestrio", "username", "exam_status"}), "");
  // Nothing of it in root's environment or files: the keyring is under the user's home.
  EXPECT_TRUE(fs::exists(home_ / ".local/share/keyrings"));
}

// Last in the suite: it leaves the user's keyring locked and then stopped.
TEST_F(SessionUserKeyring, LockedOrStoppedKeyringAnswersAnErrorWithinTwoSeconds) {
  lock_default_keyring(*programs_);
  auto [locked, locked_took] = timed([] { return store_->open("kestrio", "exam_status"); });
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error(), "the default keyring is locked");
  EXPECT_LT(locked_took, 2s);

  kill(keyring_pid_, SIGKILL);
  keyring_pid_ = -1;
  auto [stopped, stopped_took] = timed([] { return store_->open("kestrio", "exam_status"); });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_FALSE(stopped.error().empty());
  EXPECT_LT(stopped_took, 2s);
}

}  // namespace
}  // namespace kestrio::guards
