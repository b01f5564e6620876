#include "host/supervisor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrio::host {
namespace {

TEST(Supervisor, OnlyRootServingAnotherUserSupervises) {
  EXPECT_TRUE(runs_as_supervisor(0, 1000));
  EXPECT_FALSE(runs_as_supervisor(0, 0));        // root for root: one process
  EXPECT_FALSE(runs_as_supervisor(1000, 1000));  // a start without rights
  EXPECT_FALSE(runs_as_supervisor(1000, 0));
}

TEST(Supervisor, TheEndOfTheWindowProcessAndTheSupervisorsCode) {
  struct Case {
    WindowEnd end;
    bool closed;
    int code;
  };
  const Case cases[] = {
      {{false, 0}, true, 0},     // the program's own close
      {{false, 0}, false, 1},    // an exit 0 that the program did not announce
      {{false, 101}, false, 101},
      {{false, 3}, true, 3},
      {{true, 9}, false, 137},
      {{true, 11}, true, 139},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supervisor_exit_code(c.end, c.closed), c.code) << c.end.signalled << " " << c.end.number << " " << c.closed;
  }
  EXPECT_EQ(unexpected_end_line({true, 9}),
            "[SECURITY] Proces okna programu zakończył się bez zamknięcia przez program: sygnał 9");
  EXPECT_EQ(unexpected_end_line({false, 101}),
            "[SECURITY] Proces okna programu zakończył się bez zamknięcia przez program: kod wyjścia 101");
  EXPECT_EQ(stopped_line(19),
            "[SECURITY] Proces okna programu został zatrzymany (sygnał 19): zabezpieczenia programu nie działają do "
            "jego wznowienia");
  EXPECT_EQ(continued_line(), "[SECURITY] Proces okna programu został wznowiony po zatrzymaniu");
}

// The window process's side of a real channel, in a child: sends `packets` one
// by one and writes each answer, with a line feed, to `answers`.
void ask_all(int channel, int answers, std::initializer_list<std::string_view> packets) {
  char buffer[512];
  for (auto packet : packets) {
    if (::send(channel, packet.data(), packet.size(), 0) < 0) ::_exit(20);
    ssize_t n = ::recv(channel, buffer, sizeof buffer - 1, 0);
    if (n <= 0) ::_exit(21);
    buffer[n] = '\n';
    if (::write(answers, buffer, static_cast<size_t>(n) + 1) < 0) ::_exit(22);
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// A forked stand-in for the window process: `body` runs in the child with its
// end of a real channel and the write end of a pipe for the answers it got,
// and the child exits with what `body` answers. The parent keeps the other ends.
struct WindowChild {
  pid_t pid = -1;
  int channel = -1;  // the supervisor's end
  int answers = -1;  // what the child wrote, line by line
};

WindowChild fork_window_child(const std::function<int(int channel, int answers)>& body) {
  int channel[2], answers[2];
  EXPECT_TRUE(platform::make_channel_pair(channel));
  EXPECT_EQ(::pipe(answers), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    ::close(answers[0]);
    ::_exit(body(channel[1], answers[1]));
  }
  ::close(channel[1]);
  ::close(answers[1]);
  return {pid, channel[0], answers[0]};
}

// Writers that write nothing: each ends at once with exit 0, but for those the
// test holds (they run until killed). `on_start` sees each line as its writer
// starts.
struct RecordingWriters final : WriterProcesses {
  std::vector<std::string> started;
  std::vector<int> killed;
  std::vector<int> held;  // numbers (from 1) of the writers that never end by themselves
  std::function<void(const std::string&)> on_start;

  std::optional<int> start(const std::string& line) override {
    started.push_back(line);
    if (on_start) on_start(line);
    return static_cast<int>(started.size());
  }
  std::optional<WriterEnd> ended(int writer) override {
    for (int k : killed) {
      if (k == writer) return WriterEnd{true, SIGKILL};
    }
    for (int h : held) {
      if (h == writer) return std::nullopt;
    }
    return WriterEnd{false, 0};
  }
  void kill(int writer) override { killed.push_back(writer); }
  int descriptor(int) const override { return -1; }
};

// The real loop with a child for the window process: requests that are no
// request get the fixed text and the channel keeps answering, a stop and a
// continue are reported as they happen, and the close that follows is the
// program's own.
TEST(SupervisorLoop, BadRequestsStopsAndContinuesThenTheProgramsClose) {
  const auto window = fork_window_child([](int channel, int answers) {
    ask_all(channel, answers,
            {"", "nieznane", "is_admin\nx", "volume_serial\n/root/.bashrc", "volume_serial\n/root/none", "closing\n",
             "is_admin"});
    ::raise(SIGSTOP);
    ask_all(channel, answers, {"is_admin", "closing"});
    return 7;
  });
  const pid_t child = window.pid;
  bool closed = false;
  const auto handlers = supervisor_handlers(closed);
  RecordingWriters fake;
  fake.on_start = [&](const std::string& line) {
    if (line == stopped_line(SIGSTOP)) ::kill(child, SIGCONT);
  };
  LineWriters writers(fake, [](const std::string&, bool) {});
  const auto end = serve_window_process(window.pid, window.channel, handlers, writers);
  const auto& lines = fake.started;
  const std::string failed = "-" + std::string(platform::kRequestFailed) + "\n";
  const std::string admin = ::geteuid() == 0 ? "+true\n" : "+false\n";
  EXPECT_EQ(read_all(window.answers), failed + failed + failed + failed + failed + failed + admin + admin + "+ok\n");
  ::close(window.answers);
  EXPECT_EQ(lines, (std::vector<std::string>{stopped_line(SIGSTOP), continued_line()}));
  EXPECT_EQ(end, (WindowEnd{false, 7}));
  EXPECT_TRUE(closed);
}

// The window process closes its end and goes on for a while: the wait goes
// on too, and an end without the close request is not the program's own.
TEST(SupervisorLoop, TheChannelsEndIsNotTheProgramsClose) {
  const auto window = fork_window_child([](int channel, int answers) {
    ask_all(channel, answers, {""});
    ::close(channel);
    ::usleep(200 * 1000);
    return 0;
  });
  bool closed = false;
  const auto handlers = supervisor_handlers(closed);
  RecordingWriters fake;
  LineWriters writers(fake, [](const std::string&, bool) {});
  const auto& lines = fake.started;
  const auto began = std::chrono::steady_clock::now();
  const auto end = serve_window_process(window.pid, window.channel, handlers, writers);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
  EXPECT_EQ(read_all(window.answers), "-" + std::string(platform::kRequestFailed) + "\n");
  ::close(window.answers);
  EXPECT_EQ(end, (WindowEnd{false, 0}));
  EXPECT_FALSE(closed);
  EXPECT_EQ(supervisor_exit_code(end, closed), 1);
  EXPECT_TRUE(lines.empty());
}

// A writer that never ends (stopped, or held by the drive) holds neither the
// channel nor the window process's next reports: the requests made while it
// runs are answered, and once the loop has killed it at its deadline its line
// is written again before the lines that came after it.
TEST(SupervisorLoop, AWriterThatNeverEndsHoldsNothingUp) {
  const auto window = fork_window_child([](int channel, int answers) {
    ::raise(SIGSTOP);
    ask_all(channel, answers, {"is_admin", "is_admin", "closing"});
    return 0;
  });
  const pid_t child = window.pid;
  bool closed = false;
  const auto handlers = supervisor_handlers(closed);
  RecordingWriters fake;
  fake.held = {1};
  fake.on_start = [&](const std::string& line) {
    if (line == stopped_line(SIGSTOP) && fake.started.size() == 1) ::kill(child, SIGCONT);
  };
  std::vector<std::pair<std::string, bool>> finished;
  LineWriters writers(fake, [&](const std::string& line, bool written) { finished.emplace_back(line, written); });
  const auto end = serve_window_process(window.pid, window.channel, handlers, writers);
  const std::string admin = ::geteuid() == 0 ? "+true\n" : "+false\n";
  EXPECT_EQ(read_all(window.answers), admin + admin + "+ok\n");
  ::close(window.answers);
  EXPECT_EQ(end, (WindowEnd{false, 0}));
  EXPECT_TRUE(closed);
  writers.finish();
  EXPECT_EQ(fake.killed, (std::vector<int>{1}));
  EXPECT_EQ(fake.started, (std::vector<std::string>{stopped_line(SIGSTOP), stopped_line(SIGSTOP), continued_line()}));
  EXPECT_EQ(finished, (std::vector<std::pair<std::string, bool>>{{stopped_line(SIGSTOP), true}, {continued_line(), true}}));
}

}  // namespace
}  // namespace kestrio::host
