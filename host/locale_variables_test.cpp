/*
 * Table-driven checks of the locale rules. Every plain value must give the same answer from
 * is_locale_name and from is_passable_locale_value for LANG and LC_TIME. LANGUAGE has its own list
 * cases and a length boundary.
 */
#include "host/locale_variables.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrio::host {
namespace {

TEST(LocaleVariables, OnlyWellFormedLocaleNamesArePassedOn) {
  using namespace std::string_literals;
  // The cases cover path pieces, line breaks, spaces, printf-style text and a NUL. The "s" literal
  // keeps the NUL and "x" inside the std::string, so the value is not cut short at the NUL. The
  // last two cases sit on the 64-character limit: "pl_PL." is 6 characters, plus 58 gives 64.
  const std::pair<std::string, bool> cases[] = {
      {"pl_PL.UTF-8", true},
      {"pl_PL.utf8@euro", true},
      {"pl_PL", true},
      {"pl", true},
      {"C", true},
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"POSIX", true},
      {"en_US.ISO-8859-15", true},
      {"sr_RS@latin", true},
      {"ca_ES.UTF-8@valencia", true},
      {"szl_PL.UTF-8", true},
      {"es_419.UTF-8", true},
      {"de_DE.ISO8859_15", true},
      {"", false},
      {"pl_PL.UTF-8/../../tmp", false},
      {"/tmp/locale", false},
      {"../pl_PL", false},
      {"pl_PL..UTF-8", false},
      {"pl_PL.UTF-8\n[SECURITY] podrobiony wpis", false},
      {"pl_PL.UTF-8\n", false},
      {" pl_PL.UTF-8", false},
      {"pl_PL.UTF-8 ", false},
      {"pl_PL.", false},
      {"pl_PL.-8", false},
      {"pl_PL@", false},
      {"pl_PL@euro.UTF-8", false},
      {"pl_PL.UTF-8@euro@x", false},
      {"pl_pl", false},
      {"PL_PL", false},
      {"p", false},
      {"polski_PL", false},
      {"pl_P", false},
      {"pl_PLX", false},
      {"pl_41", false},
      {"pl-PL", false},
      {"pl_PL%s", false},
      {"pl_PL.UTF-8\0x"s, false},
      {"C.", false},
      {"CC", false},
      {"POSIX.UTF-8", false},
      {"pl_PL.UTF-8:en_US", false},  // a list only in LANGUAGE
      {"pl_PL." + std::string(58, 'a'), true},   // 64 characters
      {"pl_PL." + std::string(59, 'a'), false},  // 65
  };
  // Each failure message quotes the value, so a stray space or line break shows where it sits.
  for (const auto& [value, ok] : cases) {
    EXPECT_EQ(is_locale_name(value), ok) << "'" << value << "'";
    EXPECT_EQ(is_passable_locale_value("LANG", value), ok) << "'" << value << "'";
    EXPECT_EQ(is_passable_locale_value("LC_TIME", value), ok) << "'" << value << "'";
  }
}

TEST(LocaleVariables, LanguageIsAColonSeparatedListOfLocaleNames) {
  // The separator must be a colon. Semicolons and commas leave characters that no locale name
  // accepts, and empty entries at either end or in the middle are refused.
  const std::pair<std::string, bool> cases[] = {
      {"pl", true},
      {"pl_PL:pl:en_US:en", true},
      {"pl_PL.UTF-8:C", true},
      {"", false},
      {":", false},
      {"pl::en", false},
      {"pl:", false},
      {":pl", false},
      {"pl:/tmp/x", false},
      {"pl:en\n", false},
      {"pl;en", false},
      {"pl,en", false},
  };
  for (const auto& [value, ok] : cases) EXPECT_EQ(is_passable_locale_value("LANGUAGE", value), ok) << "'" << value << "'";

  // The list grows from "pl" by three characters at a time while it stays within 256: 2 + 3 × 84 =
  // 254. One more ":pl" makes 257, one past kMaxList.
  std::string list = "pl";
  while (list.size() + 3 <= 256) list += ":pl";
  EXPECT_EQ(list.size(), 254u);
  EXPECT_TRUE(is_passable_locale_value("LANGUAGE", list));
  EXPECT_FALSE(is_passable_locale_value("LANGUAGE", list + ":pl"));  // 257
}

TEST(LocaleVariables, TheLanguageVariablesAreLangLanguageLcAllAndTheCategories) {
  for (std::string_view name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                                "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                                "LC_MEASUREMENT", "LC_IDENTIFICATION"})
    EXPECT_TRUE(is_locale_variable(name)) << name;
  // Near misses: a bare prefix, unknown LC_ names, lower case, a trailing space, and other
  // locale-related variables outside the list.
  for (std::string_view name : {"", "LC_", "LC_FOO", "lang", "LANGS", "LINGUAS", "LOCPATH", "LANG "})
    EXPECT_FALSE(is_locale_variable(name)) << name;
}

}  // namespace
}  // namespace kestrio::host
