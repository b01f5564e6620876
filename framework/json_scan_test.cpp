/*
 * Table-driven tests of the scanner. Each input is streamed into its failure message, so a failing
 * row is easy to find.
 */
#include "framework/json_scan.h"

#include <gtest/gtest.h>

namespace kestrio::framework {
namespace {

using namespace std::string_literals;

constexpr const char* kReplacement = "\xEF\xBF\xBD";

TEST(ReadJsonString, DecodesEscapesAndReplacesWhatIsNotText) {
  const std::string r = kReplacement;
  struct Case {
    std::string token, text;
  } cases[] = {
      {R"("")", ""},
      {R"("zażółć")", "zażółć"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", "a\0b"s},
      {R"("\u0041\u00e9\u20AC")", "Aé€"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // Unpaired surrogates, as a page string cut inside an emoji gives them.
      {R"("\ud800")", r},
      {R"("x\udc00y")", "x" + r + "y"},
      {R"("\ud83d")", r},
      {R"("\ud800\u0041")", r + "A"},
      {R"("\ud800\ud83d\ude00")", r + "\xF0\x9F\x98\x80"},
      {R"("\udc00\ud800")", r + r},
      {R"("\ud800\n")", r + "\n"},
      // Invalid UTF-8 in the raw text: one U+FFFD per maximal bad part.
      {"\"a\xFF" "b\"", "a" + r + "b"},
      {"\"\xE2\x82x\"", r + "x"},
      {"\"\xED\xA0\x80\"", r + r + r},
      {"\"\xC3\xA9\xC3\"", "é" + r},
  };
  for (const auto& c : cases) {
    auto text = read_json_string(c.token);
    // ASSERT rather than EXPECT, so an absent result is never dereferenced on the next line.
    ASSERT_TRUE(text) << c.token;
    EXPECT_EQ(*text, c.text) << c.token;
  }
}

TEST(ReadJsonString, RefusesMalformedTokens) {
  // Each token breaks one rule: it is too short, lacks a quote, has an escaped closing quote, a
  // bad or short escape, a non-hex digit, a raw control byte, or text before the quote.
  for (std::string bad : {""s, R"(")"s, R"(abc)"s, R"("abc)"s, R"("a"b")"s, R"("\")"s, R"("\x")"s, R"("\u12")"s,
                          R"("\u12G4")"s, "\"a\nb\""s, "\"a\0b\""s, R"( "a")"s}) {
    EXPECT_FALSE(read_json_string(bad)) << bad;
  }
}

TEST(SkipValue, ChecksEscapesInsideStrings) {
  for (std::string good : {R"("\u00e9\ud800")"s, R"({"k\"":["\\",{"\/":"\t"}]})"s}) {
    auto end = skip_value(good, 0);
    ASSERT_TRUE(end) << good;
    EXPECT_EQ(*end, good.size());
  }
  for (std::string bad : {R"("\x")"s, R"("\u12")"s, R"({"a":"\uZZZZ"})"s, R"(["\q"])"s}) {
    EXPECT_FALSE(skip_value(bad, 0)) << bad;
  }
}

}  // namespace
}  // namespace kestrio::framework
