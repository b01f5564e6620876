#pragma once
// The private channel between the window process and the supervisor that
// started it (see host/supervisor.h). When the session user is not root, the
// root copy keeps no toolkit of its own: it starts the window process as that
// user and answers, over a socket pair the window process inherits, what only
// root knows. Nothing the user controls (a variable, a file, a name) stands in
// for an answer: the socket exists only in the two processes.
//
// One request, one answer, in order. A request is its name and nothing else:
// the window process runs as the session user, so nothing it could add (a
// path, a name) is taken from it. An answer is "+" and the value, or "-" and
// kRequestFailed. Each travels as one packet (SOCK_SEQPACKET), so no framing
// is needed. The channel ends only when the window process's end is closed;
// an empty packet is a request like any other, and a bad one. A new request is
// a new name with its handler.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrio::platform {

// Whether the supervisor runs as administrator: "true" or "false".
inline constexpr std::string_view kAskIsAdmin = "is_admin";
// The program closes itself (really_close): an end of the window process that
// follows is the program's own. Answered "ok".
inline constexpr std::string_view kTellClosing = "closing";

// The serial that the superblock of the supervisor's own executable's volume
// records (the window process runs the same executable). Answered with the
// serial, or nothing when the volume's file system records none that can be
// read (platform/volume_serial.h).
inline constexpr std::string_view kAskVolumeSerial = "volume_serial";

// The answer to every request that fails: a packet that names no request, a
// request with anything after its name, and a request whose handler failed
// alike. One text, so that no answer tells anything of root's files.
inline constexpr std::string_view kRequestFailed = "Proces nadzorujący nie odpowiedział na zapytanie";

// The largest packet either side sends or accepts.
inline constexpr std::size_t kChannelMaxPacket = 64 * 1024;

std::string encode_answer(const Result<std::string>& answer);
Result<std::string> decode_answer(std::string_view packet);

// The supervisor's side: the handlers by request name.
class ChannelHandlers {
 public:
  using Handler = std::function<Result<std::string>()>;
  void add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // The answer packet to one request packet: the handler of the request the
  // packet names exactly, else kRequestFailed.
  std::string answer(std::string_view packet) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// The window process's side: one request at a time from any thread.
class SupervisorLink {
 public:
  virtual ~SupervisorLink() = default;
  // Sends one request and waits (a bounded time) for its answer.
  Result<std::string> ask(std::string_view name);

 protected:
  // One packet out, one packet in; an error text when the channel fails.
  virtual Status send_packet(std::string_view packet) = 0;
  virtual Result<std::string> receive_packet() = 0;

 private:
  std::mutex mutex_;
};

// A link over a socket of the pair (the window process's end); owns it.
class SocketSupervisorLink final : public SupervisorLink {
 public:
  explicit SocketSupervisorLink(int fd) : fd_(fd) {}
  ~SocketSupervisorLink() override;

 protected:
  Status send_packet(std::string_view packet) override;
  Result<std::string> receive_packet() override;

 private:
  int fd_;
};

// The supervisor's end of the channel.
enum class Received {
  packet,   // one packet (which may be empty) was read
  nothing,  // none is waiting
  ended,    // the window process's end is closed
};

// Makes the pair: `fds[0]` is the supervisor's end, set up so that an empty
// packet can be told from the peer's close; `fds[1]` the window process's.
// Both are closed on exec.
Status make_channel_pair(int (&fds)[2]);
// Reads one packet from the supervisor's end without waiting.
Received receive_request(int fd, std::string& packet);
// Sends one answer without waiting (the window process waits for it; a
// window process that is gone or does not read loses it).
void send_answer(int fd, std::string_view answer);

// The window process's link to its supervisor, set once before anything else
// runs in that process; nothing in a process that has no supervisor (a root
// start for root, or a start without rights).
SupervisorLink* supervisor_link();
void set_supervisor_link(SupervisorLink* link);

// Whether the process runs with administrator rights: the supervisor's answer
// when there is one, else whether the effective uid is 0.
Result<bool> elevation_of(SupervisorLink* link, std::uint32_t effective_uid);

}  // namespace kestrio::platform
