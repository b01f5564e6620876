#include "platform/supervisor_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace kestrio::platform {
namespace {

const std::string kFailed = "-" + std::string(kRequestFailed);

TEST(SupervisorChannel, AnswersTravelWhole) {
  EXPECT_EQ(decode_answer(encode_answer(std::string("true"))), Result<std::string>("true"));
  EXPECT_EQ(decode_answer(encode_answer(std::string())), Result<std::string>(""));
  EXPECT_EQ(decode_answer(encode_answer(fail("Brak dostępu"))), Result<std::string>(fail("Brak dostępu")));
  EXPECT_EQ(decode_answer(""), Result<std::string>(fail("Nieprawidłowa odpowiedź procesu nadzorującego")));
  EXPECT_EQ(decode_answer("true"), Result<std::string>(fail("Nieprawidłowa odpowiedź procesu nadzorującego")));
}

// Only a packet that is exactly a request's name is answered by its handler;
// every other packet, and every handler's failure, gets the one fixed text.
TEST(SupervisorChannel, EveryFailureIsOneFixedText) {
  ChannelHandlers handlers;
  handlers.add("echo", []() -> Result<std::string> { return std::string("abc"); });
  handlers.add("broken", []() -> Result<std::string> { return fail("/root/.bashrc nie jest urządzeniem blokowym"); });
  EXPECT_EQ(handlers.answer("echo"), "+abc");
  const std::string_view packets[] = {"broken", "", "is_admin", "ECHO", "echo\n", "echo\n/root/none", "echo ",
                                      "\necho", std::string_view("echo\0", 5)};
  for (auto packet : packets) {
    EXPECT_EQ(handlers.answer(packet), kFailed) << packet;
  }
}

// The supervisor's end of a real pair: an empty packet is a packet, and only
// the peer's close is the end, also when an empty packet came just before it.
TEST(SupervisorChannel, OnlyThePeersCloseEndsTheChannel) {
  int fds[2];
  ASSERT_TRUE(make_channel_pair(fds));
  std::string packet = "left over";
  EXPECT_EQ(receive_request(fds[0], packet), Received::nothing);
  for (std::string_view sent : {std::string_view(), std::string_view("is_admin"), std::string_view()}) {
    ASSERT_EQ(::send(fds[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  }
  const std::string big(kChannelMaxPacket + 100, 'a');
  ASSERT_EQ(::send(fds[1], big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
  ASSERT_EQ(::send(fds[1], "", 0, 0), 0);
  ::close(fds[1]);
  EXPECT_EQ(receive_request(fds[0], packet), Received::packet);
  EXPECT_EQ(packet, "");
  EXPECT_EQ(receive_request(fds[0], packet), Received::packet);
  EXPECT_EQ(packet, "is_admin");
  EXPECT_EQ(receive_request(fds[0], packet), Received::packet);
  EXPECT_EQ(packet, "");
  EXPECT_EQ(receive_request(fds[0], packet), Received::packet);
  EXPECT_EQ(packet.size(), kChannelMaxPacket);  // cut: it names no request
  EXPECT_EQ(receive_request(fds[0], packet), Received::packet);
  EXPECT_EQ(packet, "");
  EXPECT_EQ(receive_request(fds[0], packet), Received::ended);
  EXPECT_EQ(receive_request(fds[0], packet), Received::ended);
  send_answer(fds[0], "+true");  // a peer that is gone loses it, and nothing ends here
  ::close(fds[0]);
}

// A link over a real socket pair, served by a thread that stands for the supervisor.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  void serve(const ChannelHandlers& handlers, int requests) {
    server_ = std::thread([this, &handlers, requests] {
      std::string packet(kChannelMaxPacket, '\0');
      for (int i = 0; i < requests; ++i) {
        ssize_t n = ::recv(fds_[0], packet.data(), packet.size(), 0);
        if (n <= 0) return;
        auto answer = handlers.answer(std::string_view(packet.data(), static_cast<size_t>(n)));
        ::send(fds_[0], answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    });
  }
  int fds_[2] = {-1, -1};
  std::thread server_;
};

TEST_F(SocketPair, TheWindowProcessAsksAndTheElevationIsTheSupervisorsAnswer) {
  ChannelHandlers handlers;
  handlers.add(std::string(kAskIsAdmin), []() -> Result<std::string> { return std::string("true"); });
  handlers.add("big", []() -> Result<std::string> { return std::string(60000, 'x'); });
  serve(handlers, 4);
  SocketSupervisorLink link(fds_[1]);
  EXPECT_EQ(elevation_of(&link, 1000), Result<bool>(true));  // uid 1000, yet the supervisor is root
  EXPECT_EQ(link.ask("big"), Result<std::string>(std::string(60000, 'x')));
  EXPECT_EQ(link.ask(kTellClosing), Result<std::string>(fail(std::string(kRequestFailed))));
  EXPECT_EQ(link.ask(kAskIsAdmin), Result<std::string>("true"));
  server_.join();
  // The supervisor is gone: an error, never a guess.
  ::close(fds_[0]);
  fds_[0] = -1;
  EXPECT_EQ(elevation_of(&link, 0), Result<bool>(fail("Nie udało się odczytać poziomu uprawnień")));
  EXPECT_FALSE(link.ask(kAskIsAdmin));
}

TEST(SupervisorChannel, WithoutASupervisorTheEffectiveUidDecides) {
  EXPECT_EQ(elevation_of(nullptr, 0), Result<bool>(true));
  EXPECT_EQ(elevation_of(nullptr, 1000), Result<bool>(false));
}

}  // namespace
}  // namespace kestrio::platform
