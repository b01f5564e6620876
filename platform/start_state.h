#pragma once
// The state a process inherits from whoever started it, and a known state to
// put in its place. pkexec hands its target much of what the user chose for
// the start it elevates: resource limits, ignored and blocked signals, the
// umask, the nice value, the working folder and any open descriptor. Root's
// process must not be held, ended or steered by any of it, so it starts from
// the system's own state instead. (The window process that it forks as the
// user keeps that state: limits the user chose for the start would only make
// the window fail to show, and the user may change its limits at any time.)
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrio::platform {

// One resource limit: the resource's number (RLIMIT_*) and its soft and hard
// values; kUnlimited is RLIM_INFINITY.
struct Limit {
  int resource = 0;
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;
  bool operator==(const Limit&) const = default;
};

inline constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};

// The limits in the text of a /proc/PID/limits file: every row whose name is
// known, in the file's order. A row that cannot be read is left out; nothing
// known at all is nullopt.
std::optional<std::vector<Limit>> parse_proc_limits(std::string_view text);

// The limits taken when the system's first process's cannot be read: no limit
// on time, sizes and memory, 1024 descriptors (524288 at most), an 8 MiB stack,
// no core files, and for processes and pending signals what `current` (the
// process's own) allows, never less than 4096.
std::vector<Limit> default_limits(const std::vector<Limit>& current);

// Sets the calling process to the known state of a root process at its start.
// Called first thing, before any thread, file or library: every resource
// limit becomes that of the system's first process (/proc/1/limits, else
// default_limits), or as near to it as the hard limit lets it where the
// process may not raise that (no CAP_SYS_RESOURCE); every signal takes its default action and none is blocked
// or waiting; the umask is 022, the nice value 0, the scheduling the normal
// class on every processor with the default I/O class, timer slack and OOM
// score, and the working folder "/";
// every descriptor above the standard three is closed, and one of these that
// is closed becomes /dev/null, so that nothing the process opens later takes
// its place.
void take_known_start_state();

// The resource limits of the calling process.
std::vector<Limit> current_limits();

}  // namespace kestrio::platform
