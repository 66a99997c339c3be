// SPDX-License-Identifier: MIT
#include "app/log_text.h"

#include <string>

#include <gtest/gtest.h>

TEST(LogSafeText, ControlBytesBecomePercentHex) {
  struct Row {
    const char* label;
    std::string input;
    std::string expected;
  } rows[] = {
      {"plain", "/index.htm", "/index.htm"},
      {"line break", "GET\r\n2024-01-01 00:00:00\tforged", "GET%0D%0A2024-01-01 00:00:00%09forged"},
      {"nul and escape", std::string("a\0b\x1B", 4), "a%00b%1B"},
      {"delete", "x\x7Fy", "x%7Fy"},
      {"space and percent stay", "a b%41", "a b%41"},
      {"multi-byte stays", "/中文\xB2\xE2", "/中文\xB2\xE2"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(wb::logSafeText(row.input), row.expected) << row.label;
}

TEST(LogSafeText, NoControlByteSurvives) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  const std::string safe = wb::logSafeText(every);
  for (char c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
  }
  EXPECT_EQ(safe.size(), 256u + 33u * 2u);
}
