// SPDX-License-Identifier: MIT
// The answer to "Range" requests: whole file, part, or unsatisfiable.
#include "app/byte_range.h"

#include <gtest/gtest.h>

namespace wb {
namespace {

// Each row is one decideRange input (start, end, suffix flag, file size) and the expected answer.
// first and last are checked only for Partial rows, so the W and U rows carry zeros there.
struct RangeRow {
  const char* label;
  // start and end as read from the header. With suffix set, end holds the suffix length instead: a
  // suffix of 30 on 100 bytes gives 70..99.
  std::int64_t start, end;
  bool suffix;
  std::int64_t size;
  RangeAnswer answer;
  std::int64_t first, last;
};

// Short names keep each row of the table on one line.
constexpr auto W = RangeAnswer::WholeFile;
constexpr auto P = RangeAnswer::Partial;
constexpr auto U = RangeAnswer::Unsatisfiable;

// The rows set out the rules. End 0 means "to the end of the file" unless start is also 0, which
// counts as no range. An end past the file is cut to size - 1. A start at or past size is
// unsatisfiable. An end below start, or a negative start, falls back to the whole file. A zero
// suffix, or any range on an empty file, is unsatisfiable. The rows above 4 GiB check that offsets
// stay 64-bit.
const RangeRow kRows[] = {
    {"no Range header", 0, 0, false, 100, W, 0, 0},
    {"bytes=0-0 reads as none", 0, 0, false, 100, W, 0, 0},
    {"from 10 to the end", 10, 0, false, 100, P, 10, 99},
    {"bytes 10 to 19", 10, 19, false, 100, P, 10, 19},
    {"bytes 0 to 99", 0, 99, false, 100, P, 0, 99},
    {"last byte alone", 99, 99, false, 100, P, 99, 99},
    {"end past the file is cut", 50, 100, false, 100, P, 50, 99},
    {"end far past the file is cut", 0, 1'000'000, false, 100, P, 0, 99},
    {"start at the end", 100, 0, false, 100, U, 0, 0},
    {"start past the end with an end", 200, 300, false, 100, U, 0, 0},
    {"end below start is ignored", 50, 20, false, 100, W, 0, 0},
    {"suffix of 30", 0, 30, true, 100, P, 70, 99},
    {"suffix of the whole size", 0, 100, true, 100, P, 0, 99},
    {"suffix longer than the file", 0, 500, true, 100, P, 0, 99},
    {"suffix of 0", 0, 0, true, 100, U, 0, 0},
    {"empty file, no range", 0, 0, false, 0, W, 0, 0},
    {"empty file, start 1", 1, 0, false, 0, U, 0, 0},
    {"empty file, bytes 0-5", 0, 5, false, 0, U, 0, 0},
    {"empty file, suffix", 0, 5, true, 0, U, 0, 0},
    {"beyond 4 GiB", 5'000'000'000, 0, false, 6'000'000'000, P, 5'000'000'000, 5'999'999'999},
    {"suffix beyond 4 GiB", 0, 10, true, 6'000'000'000, P, 5'999'999'990, 5'999'999'999},
    {"negative start is no range", -5, 10, false, 100, W, 0, 0},
};

TEST(DecideRange, Table) {
  for (const RangeRow& row : kRows) {
    // SCOPED_TRACE adds the row label to any failure reported inside this loop pass.
    SCOPED_TRACE(row.label);
    const RangeDecision d = decideRange(row.start, row.end, row.suffix, row.size);
    EXPECT_EQ(d.answer, row.answer);
    // Only a partial answer has a span to compare.
    if (row.answer == P) {
      EXPECT_EQ(d.first, row.first);
      EXPECT_EQ(d.last, row.last);
      // count() is the inclusive length: bytes 10..19 give 10.
      EXPECT_EQ(d.count(), row.last - row.first + 1);
    }
  }
}

TEST(IfRangeHolds, Table) {
  // The file's Last-Modified: Sat, 01 Jul 2023 12:00:00 GMT.
  TDateTime modified = 0;
  // Every row below compares against modified, so a failed encode stops the test here.
  ASSERT_TRUE(tryEncodeDateTime(2023, 7, 1, 12, 0, 0, 0, modified));
  // ifRange is the header text. lastModified is the file's time, with 0 meaning none. entityTag is
  // the file's current tag, with "" meaning none. holds says whether the range should still be
  // served.
  struct Row {
    const char* label;
    const char* ifRange;
    TDateTime lastModified;
    const char* entityTag;
    bool holds;
  };
  // A missing or blank header always holds. A date holds only when it names the same second as
  // lastModified, in any of the three HTTP date forms or with a zone offset. An unreadable date, a
  // missing lastModified, or a weak tag on either side never holds. A strong tag holds only when
  // it exactly matches a strong current tag.
  const Row rows[] = {
      {"no If-Range", "", modified, "", true},
      {"blank If-Range", "  ", modified, "", true},
      {"the same date", "Sat, 01 Jul 2023 12:00:00 GMT", modified, "", true},
      {"the same moment in RFC 850 form", "Saturday, 01-Jul-23 12:00:00 GMT", modified, "", true},
      {"the same moment in asctime form", "Sat Jul  1 12:00:00 2023", modified, "", true},
      {"the same moment at another zone", "Sat, 01 Jul 2023 14:00:00 +0200", modified, "", true},
      {"an older date: the file changed", "Fri, 30 Jun 2023 12:00:00 GMT", modified, "", false},
      {"one second off", "Sat, 01 Jul 2023 12:00:01 GMT", modified, "", false},
      {"a newer date", "Sat, 01 Jul 2023 13:00:00 GMT", modified, "", false},
      {"no Last-Modified to compare", "Sat, 01 Jul 2023 12:00:00 GMT", 0, "", false},
      {"an unreadable date", "yesterday", modified, "", false},
      {"a tag while none is sent", "\"abc\"", modified, "", false},
      {"a weak tag while none is sent", "W/\"abc\"", modified, "", false},
      {"the current strong tag", "\"abc\"", modified, "\"abc\"", true},
      {"another strong tag", "\"abd\"", modified, "\"abc\"", false},
      {"a weak tag never matches", "W/\"abc\"", modified, "W/\"abc\"", false},
      {"strong against a weak current tag", "\"abc\"", modified, "W/\"abc\"", false},
      {"an unclosed tag", "\"abc", modified, "\"abc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ifRangeHolds(row.ifRange, row.lastModified, row.entityTag), row.holds);
  }
}

TEST(IfRangeHolds, TheDateOfTheFileTimeAsSent) {
  // What a client got as Last-Modified and sends back matches, even where
  // the file time carries a fraction of a second.
  const TDateTime modified = dateTimeFromUnix(1688212800) + 0.4 / 86400;
  // HttpDateText writes whole seconds, so the dropped fraction must not make the comparison fail.
  // Calling with two arguments uses the entity tag's default.
  EXPECT_TRUE(ifRangeHolds(HttpDateText(modified), modified));
  // Two seconds earlier is another second, so it fails.
  EXPECT_FALSE(ifRangeHolds(HttpDateText(modified - 2.0 / 86400), modified));
}

}  // namespace
}  // namespace wb
