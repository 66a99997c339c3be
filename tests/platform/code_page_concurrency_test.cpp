// SPDX-License-Identifier: MIT
// Conversions through the 936 page from many threads at once, each thread
// converting both ways and failing now and then (run under ThreadSanitizer
// as well).
#include "platform/code_page.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wb::CodePage;

TEST(CodePageConcurrency, ParallelConversionsAgree) {
  const CodePage gbk = CodePage::gbk();
  const std::string utf8 = "/目录/文件 name (1).htm";
  const std::optional<std::string> narrow = wb::utf8ToNarrow(gbk, utf8);
  ASSERT_TRUE(narrow.has_value());
  const std::string fffd = "\xEF\xBF\xBD";
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (wb::utf8ToNarrow(gbk, utf8) != narrow) ++mismatches;
        if (wb::narrowToUtf8(gbk, *narrow) != utf8) ++mismatches;
        // A cut character at the end, then a whole text again.
        if (wb::narrowToUtf8(gbk, narrow->substr(0, narrow->size() - 1) + "\xD6") !=
            utf8.substr(0, utf8.size() - 1) + fffd)
          ++mismatches;
        if (wb::utf8ToNarrow(gbk,
                             "a\xF0\x9F\x98\x80"
                             "b") != "a?b")
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
