// The window process's end of the socket pair.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/supervisor_channel.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

// The supervisor answers at once; a longer silence means it is gone or stuck.
constexpr int kAnswerTimeoutMs = 10000;

}  // namespace

SocketSupervisorLink::~SocketSupervisorLink() {
  if (fd_ >= 0) ::close(fd_);
}

Status SocketSupervisorLink::send_packet(std::string_view packet) {
  if (packet.size() > kChannelMaxPacket) return fail("Zapytanie do procesu nadzorującego jest za długie");
  for (;;) {
    ssize_t n = ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (n >= 0) return {};
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

Result<std::string> SocketSupervisorLink::receive_packet() {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&p, 1, kAnswerTimeoutMs);
    if (ready > 0) break;
    if (ready == 0) return fail("Brak odpowiedzi procesu nadzorującego");
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  std::string packet(kChannelMaxPacket, '\0');
  for (;;) {
    ssize_t n = ::recv(fd_, packet.data(), packet.size(), 0);
    if (n > 0) {
      packet.resize(static_cast<size_t>(n));
      return packet;
    }
    if (n == 0) return fail("Proces nadzorujący zakończył działanie");
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

}  // namespace kestrio::platform
