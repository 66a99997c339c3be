// SPDX-License-Identifier: MIT
// Tests of the status table.
#include "http/status_codes.h"

#include <gtest/gtest.h>

namespace {

// Each code must give exactly the phrase sent on the status line, spelling included. Codes outside
// the table get "Unknown Response Code", including 402, 299, 0, -1 and 999.
TEST(StatusCodes, ReasonPhrasesAsSent) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {100, "Continue"},
      {200, "OK"},
      {203, "Non-authoritative Information"},
      {206, "Partial Content"},
      {302, "Moved Temporarily"},
      {404, "Not Found"},
      {405, "Method not allowed"},
      {413, "Request Entity To Long"},
      {414, "Request-URI Too Long. 256 Chars max"},
      {416, "Requested Range Not Satisfiable"},
      {429, "Too Many Requests"},
      {507, "Insufficient Storage"},
      {500, "Internal Server Error"},
      {504, "Gateway timeout"},
      {505, "HTTP version not supported"},
      {402, "Unknown Response Code"},
      {299, "Unknown Response Code"},
      {0, "Unknown Response Code"},
      {-1, "Unknown Response Code"},
      {999, "Unknown Response Code"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(wb::statusText(row.code), row.text) << row.code;
  }
}

}  // namespace
