// Both ends of the socket pair.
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

Status make_channel_pair(int (&fds)[2]) {
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return fail(os_error_text(errno));
  // With credentials passed, every packet, an empty one too, arrives with a
  // control message; the end of the channel brings none. Set before the
  // window process exists, so no packet can come without them.
  int on = 1;
  if (::setsockopt(fds[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(os_error_text(error));
  }
  return {};
}

Received receive_request(int fd, std::string& packet) {
  packet.resize(kChannelMaxPacket);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  iovec part{packet.data(), packet.size()};
  for (;;) {
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // A longer packet is cut to kChannelMaxPacket, which names no request.
    ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n > 0) {
      packet.resize(static_cast<size_t>(n));
      return Received::packet;
    }
    if (n == 0) {
      packet.clear();
      return message.msg_controllen > 0 ? Received::packet : Received::ended;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return Received::nothing;
    return Received::ended;
  }
}

void send_answer(int fd, std::string_view answer) {
  while (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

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
