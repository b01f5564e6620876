/*
 * Drives the Linux window commands against fake services: a process table keyed by pid, a desktop
 * whose window list and active window can be set to values or failures, and recorded kills, closed
 * window ids and log lines. Each test fills the table, then the windows, then calls a command and
 * compares its text, error string or side effects. The last test builds a throwaway sysfs tree and
 * mount table to check how removable media is told from the executable's mount.
 */
#include "guards/window_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "guards/window_media.h"
#include "host/fakes.h"

namespace kestrio::guards {
namespace {

using platform::DesktopWindow;
using platform::ProcessInfo;

// Pid 4242 is the fake's own pid, while 400 shares its name and 4300 has a kestrio path, so
// ownership must come from the pid alone. Pid 300 has no path and 310 a blank name, to reach the
// naming fallbacks.
struct Desk : host::FakeServices {
  Desk() {
    exe.own_pid = 4242;
    processes.table[4242] = {"kestrio", std::filesystem::path("/media/usb/kestrio")};
    processes.table[100] = {"gedit", std::filesystem::path("/usr/bin/gedit")};
    processes.table[200] = {"nautilus", std::filesystem::path("/usr/bin/nautilus")};
    processes.table[300] = {"thunar", std::nullopt};
    processes.table[310] = {" ", std::nullopt};
    processes.table[400] = {"kestrio", std::filesystem::path("/tmp/other/kestrio")};
    // A process the program started (its web engine), under the program's own
    // path: it draws no window of the program's, and a debugger of the user's
    // may have made it run any program.
    processes.table[4300] = {"WebKitWebProces", std::filesystem::path("/media/EGZ - 12/kestrio")};
  }
};

TEST(ActiveWindow, NamesTheProgramPathAndTitleAndWhetherTheWindowIsTheProgramsOwn) {
  Desk d;
  struct Case {
    std::uint32_t pid;
    const char* title;
    std::string window;
    bool own;
  };
  const Case cases[] = {
      {100, "Notatki – szkic", "/usr/bin/gedit - Notatki – szkic", false},
      {4242, "kestrio", "/media/usb/kestrio - kestrio", true},
      {4300, "", "/media/EGZ - 12/kestrio - ", false},
      {400, "kestrio", "/tmp/other/kestrio - kestrio", false},
      // Whatever of the process cannot be read, a window of any other
      // process is foreign, named as well as can be told: its process's name
      // without the path, its number without the process (ended, or another
      // user's).
      {300, "bez ścieżki", "thunar - bez ścieżki", false},
      {310, "bez nazwy", "PID 310 - bez nazwy", false},
      {999, "proces zniknął", "PID 999 - proces zniknął", false},
  };
  for (const auto& c : cases) {
    // Only pid and title vary; the expected text is program, then " - ", then title, so the empty
    // title of 4300 still leaves the trailing " - ".
    d.desktop.active = std::optional<DesktopWindow>(DesktopWindow{1, c.pid, c.title});
    auto active = check_active_window(d.services);
    ASSERT_TRUE(active) << c.pid;
    EXPECT_EQ(active->window, c.window);
    EXPECT_EQ(active->own, c.own) << c.window;
  }
  // The program's own window stays its own when its process cannot be read.
  d.processes.table.erase(4242);
  d.desktop.active = std::optional<DesktopWindow>(DesktopWindow{1, 4242, "kestrio"});
  auto own = check_active_window(d.services);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->window, "PID 4242 - kestrio");
  EXPECT_TRUE(own->own);

  const std::string error = "Błąd pobierania aktywnego okna";
  d.desktop.active = std::optional<DesktopWindow>{};  // nothing has the focus
  EXPECT_EQ(check_active_window(d.services).error(), error);
  d.desktop.active = fail("no X server");
  EXPECT_EQ(check_active_window(d.services).error(), error);
  d.desktop.active = std::optional<DesktopWindow>(DesktopWindow{1, 0, "bez właściciela"});
  EXPECT_EQ(check_active_window(d.services).error(), error);
}

TEST(OpenProgramWindows, FromTheDesktopWithoutTheProgramsOwnWindows) {
  Desk d;
  // Window 5 (pid 0), 6 (blank title), 8 (pid 777, not in the table) and 1 (own pid) are dropped;
  // both windows of pid 100 survive filtering, but only the first, "Dokument", is listed.
  d.desktop.windows = std::vector<DesktopWindow>{{1, 4242, "kestrio"},  {2, 100, "Dokument"}, {3, 100, "Drugie okno"},
                                                 {4, 300, "Pliki"},     {5, 0, "Nieznany"},   {6, 200, " "},
                                                 {7, 400, "Inna kopia"}, {8, 777, "Zniknął"}, {9, 4300, "Pomocnik"}};
  // Entries come sorted by exe, then pid, each exe being the lowercased process name plus ".exe";
  // thunar is listed though its path is unknown.
  auto entries = list_open_program_windows(d.services);
  ASSERT_TRUE(entries) << entries.error();
  // Another program named kestrio is listed like any other, and so is a
  // window of a process the program started.
  EXPECT_EQ(open_windows_json_text(*entries),
            R"([{"pid":100,"exe":"gedit.exe","title":"Dokument"},{"pid":400,"exe":"kestrio.exe","title":"Inna kopia"},)"
            R"({"pid":300,"exe":"thunar.exe","title":"Pliki"},{"pid":4300,"exe":"webkitwebproces.exe","title":"Pomocnik"}])");

  d.desktop.windows = fail("Nie można połączyć się z serwerem X (DISPLAY=)");
  EXPECT_EQ(list_open_program_windows(d.services).error(),
            "Błąd pobierania listy programów: Nie można połączyć się z serwerem X (DISPLAY=)");
}

// A desktop session of user 1000 with the usual furniture: a panel, the file
// manager drawing the desktop, a notice, and programs of root and of another user.
struct SessionDesk : Desk {
  SessionDesk() {
    using platform::WindowType;
    processes.session = 1000;
    for (auto pid : {100u, 200u, 300u}) processes.table[pid].uid = 1000;
    processes.table[600] = {"xfce4-panel", std::filesystem::path("/usr/bin/xfce4-panel"), 1000};
    processes.table[601] = {"pcmanfm", std::filesystem::path("/usr/bin/pcmanfm"), 1000};
    processes.table[602] = {"xfce4-notifyd", std::filesystem::path("/usr/lib/xfce4-notifyd"), 1000};
    processes.table[700] = {"xterm", std::filesystem::path("/usr/bin/xterm"), 0};
    processes.table[701] = {"nautilus", std::filesystem::path("/usr/bin/nautilus"), 1001};
    // The session user's dock, desktop, notification and splash windows are dropped by type,
    // windows 7 and 8 by owner uid, and pid 100 keeps one entry.
    desktop.windows = std::vector<DesktopWindow>{
        {1, 100, "Dokument"},
        {2, 200, "Pobrane"},
        {3, 100, "Zapisz jako", WindowType::dialog},
        {4, 600, "xfce4-panel", WindowType::dock},
        {5, 601, "pcmanfm", WindowType::desktop},
        {6, 602, "Nowa wiadomość", WindowType::notification},
        {7, 700, "root@host", WindowType::normal},
        {8, 701, "Pliki innego użytkownika", WindowType::normal},
        {9, 601, "Splash", WindowType::splash},
    };
  }
};

TEST(SessionUsersPrograms, PanelsDesktopsNoticesAndOtherUsersAreNeitherListedNorClosed) {
  SessionDesk d;
  auto entries = list_open_program_windows(d.services);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(open_windows_json_text(*entries),
            R"([{"pid":100,"exe":"gedit.exe","title":"Dokument"},{"pid":200,"exe":"nautilus.exe","title":"Pobrane"}])");

  // File managers: the user's own window is closed; the one drawing the
  // desktop and another user's are not.
  d.exe.exe = std::filesystem::path("/run/media/ola/USB/kestrio");
  // A /run/media path counts as removable; of the file-manager windows 2, 5, 8 and 9, only window
  // 2 is the user's program window, so one close is asked.
  EXPECT_EQ(*close_explorer_windows_on_usb_start(d.services), 1u);
  EXPECT_EQ(d.desktop.closed, std::vector<std::uint64_t>{2});

  // A notice or another user's window titled like the Photos application is not the user's program.
  d.processes.table[602].name = "eog";
  // The name eog matches no Photos rule, so only the "Zdjęcia" title could, and neither window
  // passes the type and owner filter.
  d.desktop.windows = std::vector<DesktopWindow>{{6, 602, "Zdjęcia", platform::WindowType::notification},
                                                 {8, 701, "Zdjęcia"}};
  EXPECT_FALSE(*is_photos_app_running(d.services));
}

TEST(CloseByPid, SkipsZeroAndItselfAndCountsWhatEnded) {
  Desk d;
  // Pid 0 and the own pid are skipped without a kill, yet a line with 0 is still logged.
  EXPECT_EQ(close_program_windows_by_pid(d.services, {0, 4242}), 0u);
  EXPECT_TRUE(d.processes.killed.empty());
  // Duplicates are not removed: pid 100 is ended and counted twice, giving 3.
  EXPECT_EQ(close_program_windows_by_pid(d.services, {100, 0, 100, 200}), 3u);
  EXPECT_EQ(d.processes.killed, (std::vector<std::uint32_t>{100, 100, 200}));
  d.processes.kill_answer = fail("No such process (os error 3)");
  EXPECT_EQ(close_program_windows_by_pid(d.services, {5}), 0u);
  EXPECT_EQ(d.logs.sys, (std::vector<std::string>{"[status] Zamknięto aplikacje po PID: 0",
                                                  "[status] Zamknięto aplikacje po PID: 3",
                                                  "[status] Zamknięto aplikacje po PID: 0"}));
}

TEST(CloseFileManagers, OnlyFromRemovableMediaAndOnlyFileManagerWindows) {
  Desk d;
  d.desktop.windows = std::vector<DesktopWindow>{{1, 100, "Dokument"}, {2, 200, "Pobrane"}, {3, 300, "Pendrive"},
                                                 {4, 200, "Drugie"},   {5, 0, "x"}};
  d.exe.exe = std::filesystem::path("/media/usb/kestrio");
  // From /media/usb both nautilus windows and the thunar one are closed, the process name being
  // enough without a path; gedit and the pid-0 window are left.
  EXPECT_EQ(*close_explorer_windows_on_usb_start(d.services), 3u);
  EXPECT_EQ(d.desktop.closed, (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(d.logs.sys, std::vector<std::string>{"[startup] Zamknięto okna Explorera: 3"});

  Desk fixed;
  fixed.exe.exe = std::filesystem::path("/opt/kestrio/kestrio");
  // The window list fails so that any call reaching the desktop would show as an error; a fixed
  // install answers 0 and logs nothing.
  fixed.desktop.windows = fail("must not be asked");
  EXPECT_EQ(*close_explorer_windows_on_usb_start(fixed.services), 0u);
  EXPECT_TRUE(fixed.logs.sys.empty());

  fixed.exe.exe = std::filesystem::path(std::string("/media/usb/k\xff"));
  EXPECT_EQ(close_explorer_windows_on_usb_start(fixed.services).error(), "Nieprawidłowa ścieżka exe");
  // An unreadable executable path passes its error through unprefixed, while on removable media a
  // failing window list gets the "Błąd zamykania okien Explorera: " prefix.
  fixed.exe.exe = fail("No such file or directory (os error 2)");
  EXPECT_EQ(close_explorer_windows_on_usb_start(fixed.services).error(), "No such file or directory (os error 2)");
  fixed.exe.exe = std::filesystem::path("/run/media/ola/USB/kestrio");
  EXPECT_EQ(close_explorer_windows_on_usb_start(fixed.services).error(),
            "Błąd zamykania okien Explorera: must not be asked");
}

TEST(PhotosAndAutoplay, FromTheDesktop) {
  Desk d;
  d.processes.table[500] = {"eog", std::filesystem::path("/usr/bin/eog")};
  d.desktop.windows = std::vector<DesktopWindow>{{1, 100, "Dokument"}};
  EXPECT_FALSE(*is_photos_app_running(d.services));
  d.desktop.windows = std::vector<DesktopWindow>{{1, 100, "Dokument"}, {2, 500, "urlop.jpg – Zdjęcia"}};
  EXPECT_TRUE(*is_photos_app_running(d.services));
  d.desktop.windows = fail("x");
  EXPECT_EQ(is_photos_app_running(d.services).error(), "Błąd sprawdzania aplikacji Zdjęcia: x");

  // Autoplay counts as disabled only when the setting is known and true; an unknown setting
  // answers false, not an error.
  for (auto [setting, off] : std::vector<std::pair<std::optional<bool>, bool>>{
           {true, true}, {false, false}, {std::nullopt, false}}) {
    d.desktop_settings.autorun = setting;
    EXPECT_EQ(*is_autoplay_disabled(d.services), off);
  }
}

TEST(RemovableMedia, FromTheMountHoldingTheExecutable) {
  namespace fs = std::filesystem;
  fs::path sys = fs::temp_directory_path() / ("kestrio-sys-" + std::to_string(getpid()));
  fs::create_directories(sys / "block/sda/sda1");
  fs::create_directories(sys / "block/sdb/sdb1");
  fs::create_directories(sys / "dev/block");
  auto put = [](const fs::path& file, const char* text) { std::ofstream(file) << text; };
  // Only disk sdb is marked removable; the dev/block links map major:minor numbers to partition or
  // whole-disk directories, each partition's directory sitting inside its disk's.
  put(sys / "block/sda/removable", "0\n");
  put(sys / "block/sdb/removable", "1\n");
  fs::create_directory_symlink(sys / "block/sda/sda1", sys / "dev/block/8:1");
  fs::create_directory_symlink(sys / "block/sdb/sdb1", sys / "dev/block/8:17");
  fs::create_directory_symlink(sys / "block/sdb", sys / "dev/block/8:16");
  // Mountinfo lines give the device number in the third field and the mount point in the fifth;
  // "\040" is an escaped space, and /srv/whole is mounted twice, first from sdb, then from sda1.
  const std::string mounts =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /mnt/pen\\040drive rw,relatime shared:5 - vfat /dev/sdb1 rw\n"
      "41 22 0:44 / /mnt/pen rw shared:6 - tmpfs tmpfs rw\n"
      "42 22 8:16 / /srv/whole rw - vfat /dev/sdb rw\n"
      "43 22 8:1 / /srv/whole rw - ext4 /dev/sda1 rw\n";
  struct Case {
    const char* exe;
    bool removable;
  };
  // "/mnt/pen drive" reaches 8:17 on sdb; "/mnt/pen" reaches tmpfs 0:44, which has no device link;
  // "/mnt/pen drivex" matches no mount point but "/"; /srv/whole takes its later sda1 mount.
  // /media/ and /run/media/ paths count by prefix alone, unlike "/mediax".
  for (auto c : {Case{"/home/ola/kestrio", false}, Case{"/mnt/pen drive/kestrio", true}, Case{"/mnt/pen/kestrio", false},
                 Case{"/mnt/pen drivex/kestrio", false}, Case{"/srv/whole/kestrio", false},
                 Case{"/media/ola/USB/kestrio", true}, Case{"/run/media/ola/USB/kestrio", true},
                 Case{"/mediax/kestrio", false}}) {
    EXPECT_EQ(is_on_removable_media(c.exe, mounts, sys), c.removable) << c.exe;
  }
  // With the later sda1 line cut off, /srv/whole resolves to 8:16, the whole removable sdb disk.
  EXPECT_TRUE(is_on_removable_media("/srv/whole/kestrio", mounts.substr(0, mounts.rfind("43 ")), sys));
  fs::remove_all(sys);
}

}  // namespace
}  // namespace kestrio::guards
