#include "platform/session_user.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace kestrio::platform {
namespace {

TEST(SessionUser, PkexecUidCountsOnlyForAnElevatedCopy) {
  struct Case {
    std::optional<std::string_view> pkexec;
    std::uint32_t real, effective, expected;
  } cases[] = {
      {"1000", 0, 0, 1000},       // relaunched through pkexec
      {std::nullopt, 0, 0, 0},    // started as root
      {"1000", 1001, 1001, 1001}, // an ordinary copy ignores the variable
      {"", 0, 0, 0},
      {"10x", 0, 0, 0},
      {"-1", 0, 0, 0},
      {"99999999999", 0, 0, 0},
      {"1000", 1000, 0, 1000},    // setuid copy of the user's own program
  };
  for (const auto& c : cases)
    EXPECT_EQ(session_uid(c.pkexec, c.real, c.effective), c.expected) << (c.pkexec ? *c.pkexec : "(unset)");
}

TEST(SessionUser, LooksUpTheRunningUser) {
  auto me = lookup_session_user(static_cast<std::uint32_t>(getuid()));
  ASSERT_TRUE(me) << me.error();
  EXPECT_FALSE(me->name.empty());
  EXPECT_FALSE(me->home.empty());
  EXPECT_FALSE(lookup_session_user(4'000'000'000u));
}

}  // namespace
}  // namespace kestrio::platform
