#include "host/line_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrio::host {
namespace {

using std::chrono::milliseconds;

// Writers that do what a test tells them: each started writer takes the next
// of `plans` (exit 0 at its first look once they run out). A writer whose plan
// is nothing runs until it is killed.
struct FakeWriters final : WriterProcesses {
  std::vector<std::optional<WriterEnd>> plans;
  int refused_starts = 0;        // the first n starts fail
  std::vector<std::string> started;
  std::vector<int> killed;
  std::map<int, std::optional<WriterEnd>> live;

  std::optional<int> start(const std::string& line) override {
    if (refused_starts > 0) {
      --refused_starts;
      return std::nullopt;
    }
    const int id = static_cast<int>(started.size()) + 1;
    started.push_back(line);
    std::optional<WriterEnd> plan = WriterEnd{false, 0};
    if (!plans.empty()) {
      plan = plans.front();
      plans.erase(plans.begin());
    }
    live[id] = plan;
    return id;
  }
  std::optional<WriterEnd> ended(int writer) override {
    auto found = live.find(writer);
    if (found == live.end() || !found->second) return std::nullopt;
    auto end = *found->second;
    live.erase(found);
    return end;
  }
  void kill(int writer) override {
    killed.push_back(writer);
    live[writer] = WriterEnd{true, SIGKILL};
  }
  int descriptor(int) const override { return -1; }
};

struct Finished {
  std::vector<std::pair<std::string, bool>> lines;
  auto callback() {
    return [this](const std::string& line, bool written) { lines.emplace_back(line, written); };
  }
};

const SteadyTime t0{};

TEST(LineWriters, EachLineByItsOwnWriterInOrder) {
  FakeWriters fake;
  Finished done;
  LineWriters writers(fake, done.callback());
  EXPECT_TRUE(writers.idle());
  EXPECT_EQ(writers.due(t0), std::nullopt);
  writers.add("stop", t0);
  writers.add("continue", t0);
  writers.add("end", t0);
  EXPECT_TRUE(writers.idle());
  EXPECT_EQ(fake.started, (std::vector<std::string>{"stop", "continue", "end"}));
  EXPECT_EQ(done.lines, (std::vector<std::pair<std::string, bool>>{{"stop", true}, {"continue", true}, {"end", true}}));
}

// A writer that the drive holds (or that is stopped): nothing else is written
// until its deadline, then it is killed and a new writer takes the same line;
// the lines after it keep their order. The killed writer is reaped later.
TEST(LineWriters, AnOverdueWriterIsKilledAndItsLineWrittenAgain) {
  FakeWriters fake;
  fake.plans = {std::nullopt};
  Finished done;
  LineWriters writers(fake, done.callback());
  writers.add("stop", t0);
  writers.add("continue", t0 + milliseconds(10));
  EXPECT_FALSE(writers.idle());
  EXPECT_EQ(writers.due(t0 + milliseconds(10)), milliseconds(990));
  writers.tend(t0 + LineWriters::kWriterTime - milliseconds(1));
  EXPECT_TRUE(fake.killed.empty());
  EXPECT_EQ(writers.due(t0 + LineWriters::kWriterTime), milliseconds(0));
  writers.tend(t0 + LineWriters::kWriterTime);
  EXPECT_EQ(fake.killed, (std::vector<int>{1}));
  EXPECT_EQ(fake.started, (std::vector<std::string>{"stop", "stop", "continue"}));
  EXPECT_EQ(done.lines, (std::vector<std::pair<std::string, bool>>{{"stop", true}, {"continue", true}}));
  EXPECT_TRUE(writers.idle());
  writers.tend(t0 + LineWriters::kWriterTime);
  EXPECT_TRUE(fake.live.empty()) << "the killed writer was reaped";
}

// A writer ended by a signal may have ended before it wrote: its line again.
// An exit of its own is the end of that line, whatever its code.
TEST(LineWriters, ASignalledWriterIsReplacedAnExitIsNot) {
  FakeWriters fake;
  fake.plans = {WriterEnd{true, SIGKILL}, WriterEnd{true, SIGTERM}, WriterEnd{false, 0}, WriterEnd{false, 1}};
  Finished done;
  LineWriters writers(fake, done.callback());
  writers.add("killed twice", t0);
  writers.add("refused", t0);
  EXPECT_EQ(fake.started, (std::vector<std::string>{"killed twice", "killed twice", "killed twice", "refused"}));
  EXPECT_EQ(done.lines, (std::vector<std::pair<std::string, bool>>{{"killed twice", true}, {"refused", false}}));
  EXPECT_TRUE(fake.killed.empty());
}

// A line that no writer finishes is given up after kTries writers, each given
// its full time, and the next line is written.
TEST(LineWriters, ALineThatNeverGetsWrittenIsGivenUpAndTheNextGoesOn) {
  FakeWriters fake;
  fake.plans.assign(LineWriters::kTries, std::nullopt);
  Finished done;
  LineWriters writers(fake, done.callback());
  writers.add("held", t0);
  writers.add("next", t0);
  auto now = t0;
  for (int i = 1; i < LineWriters::kTries; ++i) {
    now += LineWriters::kWriterTime;
    writers.tend(now);
    EXPECT_TRUE(done.lines.empty()) << i;
  }
  now += LineWriters::kWriterTime;
  writers.tend(now);
  EXPECT_EQ(static_cast<int>(fake.killed.size()), LineWriters::kTries);
  EXPECT_EQ(done.lines, (std::vector<std::pair<std::string, bool>>{{"held", false}, {"next", true}}));
  EXPECT_TRUE(writers.idle());
}

TEST(LineWriters, AWriterThatCannotBeStartedIsTriedAgainThenGivenUp) {
  FakeWriters fake;
  fake.refused_starts = 2;
  Finished done;
  LineWriters writers(fake, done.callback());
  writers.add("late", t0);
  EXPECT_EQ(done.lines, (std::vector<std::pair<std::string, bool>>{{"late", true}}));
  fake.refused_starts = LineWriters::kTries;
  writers.add("never", t0);
  writers.add("after", t0);
  EXPECT_EQ(done.lines,
            (std::vector<std::pair<std::string, bool>>{{"late", true}, {"never", false}, {"after", true}}));
}

// The real writers: forks of this process, polled through pidfds. The first
// writer of the file's line stops itself, as a writer held up would stand;
// finish() kills it at its deadline and a second writer writes the line once.
TEST(ForkedLineWriters, AStoppedWriterIsKilledAndTheLineWrittenOnce) {
  const auto dir = std::filesystem::temp_directory_path() / ("line-writers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "log";
  const auto marker = dir / "held-once";
  auto processes = forked_writers([&](const std::string& line) {
    if (line == "held" && ::mkdir(marker.c_str(), 0700) == 0) ::raise(SIGSTOP);
    const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const std::string text = line + "\n";
    return fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3;
  });
  Finished done;
  LineWriters writers(*processes, done.callback());
  const auto began = std::chrono::steady_clock::now();
  writers.add("first", began);
  writers.add("held", began);
  writers.add("last", began);
  writers.finish();
  EXPECT_GE(std::chrono::steady_clock::now() - began, LineWriters::kWriterTime);
  EXPECT_EQ(done.lines, (std::vector<std::pair<std::string, bool>>{{"first", true}, {"held", true}, {"last", true}}));
  std::string text;
  char buffer[256];
  const int fd = ::open(out.c_str(), O_RDONLY);
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(text, "first\nheld\nlast\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrio::host
