#include "platform/supervisor_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace kestrio::platform {
namespace {

TEST(SupervisorChannel, RequestsAndAnswersTravelWhole) {
  const std::pair<std::string_view, std::optional<ChannelRequest>> requests[] = {
      {"is_admin", ChannelRequest{"is_admin", ""}},
      {"volume_serial\n/dev/sdb1", ChannelRequest{"volume_serial", "/dev/sdb1"}},
      {"x\na\nb", ChannelRequest{"x", "a\nb"}},
      {"x\n", ChannelRequest{"x", ""}},
      {"", std::nullopt},
      {"\nargument", std::nullopt},
      {"Is_admin", std::nullopt},
      {"is-admin", std::nullopt},
      {"is admin", std::nullopt},
      {std::string_view("is\0admin", 8), std::nullopt},
  };
  for (const auto& [packet, expected] : requests) EXPECT_EQ(decode_request(packet), expected) << packet;
  EXPECT_EQ(decode_request(encode_request("volume_serial", "/dev/sdb1")), (ChannelRequest{"volume_serial", "/dev/sdb1"}));

  EXPECT_EQ(decode_answer(encode_answer(std::string("true"))), Result<std::string>("true"));
  EXPECT_EQ(decode_answer(encode_answer(std::string())), Result<std::string>(""));
  EXPECT_EQ(decode_answer(encode_answer(fail("Brak dostępu"))), Result<std::string>(fail("Brak dostępu")));
  EXPECT_EQ(decode_answer(""), Result<std::string>(fail("Nieprawidłowa odpowiedź procesu nadzorującego")));
  EXPECT_EQ(decode_answer("true"), Result<std::string>(fail("Nieprawidłowa odpowiedź procesu nadzorującego")));
}

TEST(SupervisorChannel, TheSupervisorAnswersKnownRequestsAndRefusesOthers) {
  ChannelHandlers handlers;
  handlers.add("echo", [](std::string_view argument) -> Result<std::string> { return std::string(argument); });
  handlers.add("broken", [](std::string_view) -> Result<std::string> { return fail("zepsute"); });
  EXPECT_EQ(handlers.answer("echo\nabc"), "+abc");
  EXPECT_EQ(handlers.answer("broken"), "-zepsute");
  EXPECT_EQ(handlers.answer("is_admin"), "-Nieznane zapytanie: is_admin");
  EXPECT_EQ(handlers.answer("ECHO"), "-Nieprawidłowe zapytanie do procesu nadzorującego");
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
  handlers.add(std::string(kAskIsAdmin), [](std::string_view) -> Result<std::string> { return std::string("true"); });
  handlers.add("big", [](std::string_view) -> Result<std::string> { return std::string(60000, 'x'); });
  serve(handlers, 4);
  SocketSupervisorLink link(fds_[1]);
  EXPECT_EQ(elevation_of(&link, 1000), Result<bool>(true));  // uid 1000, yet the supervisor is root
  EXPECT_EQ(link.ask("big"), Result<std::string>(std::string(60000, 'x')));
  EXPECT_EQ(link.ask(kTellClosing), Result<std::string>(fail("Nieznane zapytanie: closing")));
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
