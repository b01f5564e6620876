/*
 * Unit tests for the envelope parser, the reply encoding and the invoke key. They check that
 * members may come in any order, how escapes in names and argument keys are read, that errors
 * become "!"-tagged JSON strings, that a set of malformed envelopes is refused, and the key's
 * length and comparison.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

namespace kestrio::framework {
namespace {

TEST(ParseRequest, SplitsEnvelopeAndArguments) {
  auto r = parse_request(R"({"k":"abc","t":"cmd","c":"log_event","a":{"event":"x","n":[1,2]}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->key, "abc");
  EXPECT_FALSE(r->framework_command);
  EXPECT_EQ(r->name, "log_event");
  EXPECT_EQ(*r->args.find("event"), "\"x\"");
  EXPECT_EQ(*r->args.find("n"), "[1,2]");
  EXPECT_FALSE(r->args.find("missing"));

  // The same members in reverse order, with "a" first, still parse.
  auto fw = parse_request(R"({"a":{},"c":"window.set_fullscreen","t":"fw","k":"abc"})");
  ASSERT_TRUE(fw);
  EXPECT_TRUE(fw->framework_command);
}

TEST(ParseRequest, NamesKeepNulAndLoneSurrogatesReadAsReplacement) {
  auto r = parse_request(R"({"k":"abc","t":"cmd","c":"log_event\u0000","a":{"event\ud800":"\udc00"}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, std::string("log_event\0", 10));
  EXPECT_EQ(*r->args.find("event\xEF\xBF\xBD"), R"("\udc00")");
}

TEST(ReplyText, AnswersAsTheyAreErrorsAsTaggedJsonStrings) {
  EXPECT_EQ(reply_text(true, R"({"a":"\u0000"})"), R"({"a":"\u0000"})");
  EXPECT_EQ(reply_text(false, not_found_text(std::string("log_event\0", 10))), R"(!"Command log_event\u0000 not found")");
  EXPECT_EQ(reply_text(false, "BŁĄD\nx: \"y\""), R"(!"BŁĄD\nx: \"y\"")");
  // Bytes that are not UTF-8 cannot break the reply's JSON.
  EXPECT_EQ(reply_text(false, "a\xFF"), "!\"a\xEF\xBF\xBD\"");
}

TEST(ParseRequest, RefusesWhatIsNotARequest) {
  for (const char* bad : {"", "null", "[]", R"({"t":"cmd","c":"x","a":{}})", R"({"k":1,"t":"cmd","c":"x"})",
                          R"({"k":"a","t":"other","c":"x"})", R"({"k":"a","t":"cmd","c":"x","a":[]})",
                          R"({"k":"a","t":"cmd","c":"x"} trailing)", R"({"k":"a","t":"cmd","c":"x","a":{"v":[1,}})",
                          R"({"k":"a","t":"cmd","c":"\x","a":{}})", R"({"k":"a","t":"cmd","c":"x","a":{"v":"\u12"}})"}) {
    EXPECT_FALSE(parse_request(bad)) << bad;
  }
}

TEST(InvokeKey, FreshEachTimeAndComparedWhole) {
  auto a = make_invoke_key(), b = make_invoke_key();
  // 32 random bytes written as hex give 64 characters.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_key(a, a));
  EXPECT_FALSE(same_key(a, b));
  // A 63-character prefix is refused by the length check alone.
  EXPECT_FALSE(same_key(a, a.substr(0, 63)));
  EXPECT_FALSE(same_key(a, ""));
}

}  // namespace
}  // namespace kestrio::framework
