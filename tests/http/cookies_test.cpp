// SPDX-License-Identifier: MIT
// Tests of cookie items and collections.
#include "http/cookies.h"

#include <gtest/gtest.h>

namespace {

// The whole text is kept; the name is what comes before the first '=' and the value all after it,
// blanks included; with no '=' both are empty. Bytes outside ASCII split the same way, and MaxAge
// and Path keep their defaults of -1 and empty.
TEST(Cookies, SetCookieTextSplitsAtTheFirstEqualsSign) {
  struct Row {
    const char* text;
    const char* name;
    const char* value;
  } rows[] = {{"a=1", "a", "1"}, {"a=1=2", "a", "1=2"},
              {"flag", "", ""},  {"=v", "", "v"},
              {"", "", ""},      {" a = 1 ", " a ", " 1 "},
              {"a=", "a", ""},   {"\xD6\xD0=\xCE\xC4", "\xD6\xD0", "\xCE\xC4"}};
  for (const auto& row : rows) {
    THtServerCookie cookie;
    cookie.SetCookieText(row.text);
    EXPECT_EQ(cookie.CookieText, row.text);
    EXPECT_EQ(cookie.CookieName, row.name) << row.text;
    EXPECT_EQ(cookie.CookieValue, row.value) << row.text;
    EXPECT_EQ(cookie.MaxAge, -1) << row.text;
    EXPECT_EQ(cookie.Path, "") << row.text;
  }
}

// Attributes after the first ';' are read with their names in any case, and a new text resets
// those it lacks to their defaults.
TEST(Cookies, AttributesAfterTheFirstPartAreReadAndReset) {
  THtNetscapeCookie cookie;
  cookie.SetCookieText("id=7; Path=/a; DOMAIN=example.org; Max-Age=60; secure");
  EXPECT_EQ(cookie.CookieName, "id");
  EXPECT_EQ(cookie.CookieValue, "7");
  EXPECT_EQ(cookie.Path, "/a");
  EXPECT_EQ(cookie.Domain, "example.org");
  EXPECT_EQ(cookie.MaxAge, 60);
  EXPECT_TRUE(cookie.Secure);
  cookie.SetCookieText("id=8");
  EXPECT_EQ(cookie.CookieValue, "8");
  EXPECT_EQ(cookie.Path, "");
  EXPECT_EQ(cookie.MaxAge, -1);
  EXPECT_FALSE(cookie.Secure);

  // Setting the same text again is not reparsed, so a value changed directly survives.
  cookie.CookieValue = "changed";
  cookie.SetCookieText("id=8");
  EXPECT_EQ(cookie.CookieValue, "changed") << "the same text changes nothing";
}

// AddFromText keeps the order, an empty piece as an item with empty name and value, and repeated
// names; items are THtCookieRFC2109 objects and Items past the end throws out_of_range.
TEST(Cookies, CollectionKeepsOrderAndEmptyItems) {
  THtServerCookies cookies;
  for (const char* piece : {"a=1", "", "b=2", "a=3"}) cookies.AddFromText(piece);
  ASSERT_EQ(cookies.Count(), 4);
  EXPECT_EQ(cookies.Items(0).CookieName, "a");
  EXPECT_EQ(cookies.Items(1).CookieName, "");
  EXPECT_EQ(cookies.Items(1).CookieValue, "");
  EXPECT_EQ(cookies.Items(2).CookieValue, "2");
  EXPECT_EQ(cookies.Items(3).CookieValue, "3") << "names may repeat";
  EXPECT_NE(dynamic_cast<THtCookieRFC2109*>(&cookies.Items(0)), nullptr);
  EXPECT_THROW(cookies.Items(4), std::out_of_range);
  cookies.Clear();
  EXPECT_EQ(cookies.Count(), 0);
}

}  // namespace
