// SPDX-License-Identifier: MIT
// Entity tags of files and the conditions that answer 304.
#include "app/revalidation.h"

#include <gtest/gtest.h>

namespace wb {
namespace {

// The expected strings show the tag as the whole seconds and the size, each in lower-case hex
// without leading zeros, joined by a dash and wrapped in double quotes, so time 1 and size 0 give
// "1-0".
TEST(EntityTag, FromTimeAndSizeInHex) {
  EXPECT_EQ(entityTagFor(dateTimeFromUnix(0x64a01540), 0x1f), "\"64a01540-1f\"");
  EXPECT_EQ(entityTagFor(dateTimeFromUnix(1), 0), "\"1-0\"");
  // A fraction of a second does not change the tag a client got.
  EXPECT_EQ(entityTagFor(dateTimeFromUnix(1688212800) + 0.4 / 86400, 5),
            entityTagFor(dateTimeFromUnix(1688212800), 5));
  // Size and time each change it.
  EXPECT_NE(entityTagFor(dateTimeFromUnix(10), 5), entityTagFor(dateTimeFromUnix(10), 6));
  EXPECT_NE(entityTagFor(dateTimeFromUnix(10), 5), entityTagFor(dateTimeFromUnix(11), 5));
}

// Each row gives an If-None-Match value and whether it names the tag "a-1". A weak W/ prefix still
// matches, and a lone star, blanks allowed, matches any tag. A comma inside quotes belongs to the
// tag rather than splitting the list, and empty list members are skipped.
TEST(NoneMatch, WeakComparisonOverAList) {
  const std::string tag = "\"a-1\"";
  struct Row {
    const char* label;
    const char* ifNoneMatch;
    bool names;
  };
  const Row rows[] = {
      {"empty", "", false},
      {"the tag", "\"a-1\"", true},
      {"the weak tag", "W/\"a-1\"", true},
      {"another tag", "\"a-2\"", false},
      {"in a list", "\"x\", \"y\",W/\"a-1\"", true},
      {"a comma inside a tag", "\"a-1,\", \"q\"", false},
      {"star", "*", true},
      {"star with blanks", "  * ", true},
      {"unquoted", "a-1", false},
      {"unclosed", "\"a-1", false},
      {"empty list members", " , ,\"a-1\"", true},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE puts the row label into any failure message, so a failing row can be told apart
    // inside the loop.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(noneMatchNames(row.ifNoneMatch, tag), row.names);
  }
}

TEST(NotModified, RulesForConditionalRequests) {
  // The 0.4 second fraction checks that dates compare by whole seconds, so an If-Modified-Since of
  // exactly 12:00:00 still counts as not modified.
  const TDateTime modified = dateTimeFromUnix(1688212800) + 0.4 / 86400;  // 01 Jul 2023 12:00
  // now lies after every past date in the rows but before the 2100 one, and a date after now does
  // not answer 304.
  const TDateTime now = dateTimeFromUnix(1700000000);
  const std::string tag = entityTagFor(modified, 10);
  struct Row {
    const char* label;
    const char* method;
    std::string ifNoneMatch;
    const char* ifModifiedSince;
    bool notModified;
  };
  // Only GET and HEAD can get 304, and the POST rows show the same conditions answering false. An
  // unreadable date counts as no condition at all.
  const Row rows[] = {
      {"no condition", "GET", "", "", false},
      {"tag matches", "GET", tag, "", true},
      {"tag matches on HEAD", "HEAD", tag, "", true},
      {"tag matches on POST", "POST", tag, "", false},
      {"tag differs", "GET", "\"0-0\"", "", false},
      {"star", "GET", "*", "", true},
      {"same second", "GET", "", "Sat, 01 Jul 2023 12:00:00 GMT", true},
      {"later date", "GET", "", "Sat, 01 Jul 2023 13:00:00 GMT", true},
      {"earlier date", "GET", "", "Sat, 01 Jul 2023 11:59:59 GMT", false},
      {"date on POST", "POST", "", "Sat, 01 Jul 2023 13:00:00 GMT", false},
      {"unreadable date", "GET", "", "yesterday", false},
      {"date in the future", "GET", "", "Fri, 01 Jan 2100 00:00:00 GMT", false},
      // If-None-Match decides alone when present (RFC 9110 section 13.2.2).
      {"tag differs, date would hold", "GET", "\"0-0\"", "Sat, 01 Jul 2023 13:00:00 GMT", false},
      {"tag matches, date would fail", "GET", tag, "Sat, 01 Jul 2023 11:00:00 GMT", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(
        answersNotModified(row.method, row.ifNoneMatch, row.ifModifiedSince, tag, modified, now),
        row.notModified);
  }
}

}  // namespace
}  // namespace wb
