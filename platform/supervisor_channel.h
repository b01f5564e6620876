#pragma once
// The private channel between the window process and the supervisor that
// started it (see host/supervisor.h). When the session user is not root, the
// root copy keeps no toolkit of its own: it starts the window process as that
// user and answers, over a socket pair the window process inherits, what only
// root knows. Nothing the user controls (a variable, a file, a name) stands in
// for an answer: the socket exists only in the two processes.
//
// One request, one answer, in order. A request is its name, optionally
// followed by a line break and an argument; an answer is "+" and the value,
// or "-" and an error text. Each travels as one packet (SOCK_SEQPACKET), so no
// framing is needed. A new request is a new name with its handler.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrio::platform {

// Whether the supervisor runs as administrator: "true" or "false".
inline constexpr std::string_view kAskIsAdmin = "is_admin";
// The program closes itself (really_close): an end of the window process that
// follows is the program's own. Answered "ok".
inline constexpr std::string_view kTellClosing = "closing";

// The serial that the superblock of the executable's volume records. The
// argument is the device that the window process's mount table names for the
// executable's mount; the supervisor reads it only when it is the block device
// of the file system that holds its own executable (platform/volume_serial.h).
// Answered with the serial, or nothing when the volume's file system records
// none that can be read.
inline constexpr std::string_view kAskVolumeSerial = "volume_serial";

// The largest packet either side sends or accepts.
inline constexpr std::size_t kChannelMaxPacket = 64 * 1024;

struct ChannelRequest {
  std::string name;
  std::string argument;
  bool operator==(const ChannelRequest&) const = default;
};

std::string encode_request(std::string_view name, std::string_view argument = {});
// Nothing for a packet that is no request (empty, or a name outside [a-z_]).
std::optional<ChannelRequest> decode_request(std::string_view packet);

std::string encode_answer(const Result<std::string>& answer);
Result<std::string> decode_answer(std::string_view packet);

// The supervisor's side: the handlers by request name.
class ChannelHandlers {
 public:
  using Handler = std::function<Result<std::string>(std::string_view argument)>;
  void add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // The answer packet to one request packet.
  std::string answer(std::string_view packet) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// The window process's side: one request at a time from any thread.
class SupervisorLink {
 public:
  virtual ~SupervisorLink() = default;
  // Sends one request and waits (a bounded time) for its answer.
  Result<std::string> ask(std::string_view name, std::string_view argument = {});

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

// The window process's link to its supervisor, set once before anything else
// runs in that process; nothing in a process that has no supervisor (a root
// start for root, or a start without rights).
SupervisorLink* supervisor_link();
void set_supervisor_link(SupervisorLink* link);

// Whether the process runs with administrator rights: the supervisor's answer
// when there is one, else whether the effective uid is 0.
Result<bool> elevation_of(SupervisorLink* link, std::uint32_t effective_uid);

}  // namespace kestrio::platform
