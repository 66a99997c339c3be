// SPDX-License-Identifier: MIT
// Lookups in one filled THtMimeTable from many threads at once (run under
// ThreadSanitizer as well).
#include "http/mime_table.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(MimeTableConcurrency, ParallelLookupsAgree) {
  // The registrations path does not exist, so the shared const table holds only built-ins. Eight
  // threads each do 2000 rounds of 5 lookups, 80000 in all.
  const THtMimeTable table(true, "/nonexistent/wb-mime.types");
  const struct {
    const char* name;
    const char* type;
  } rows[] = {{"INDEX.HTM", "text/html"},
              {"a/b/c.jpeg", "image/jpeg"},
              {"x.tar.gz", "application/x-gzip"},
              {"README", "application/octet-stream"},
              {"app.js", "application/octet-stream"}};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        for (const auto& row : rows) {
          // Atomic, so counting from many threads does not race; one wrong answer fails the test.
          if (table.TypeOfFile(row.name) != row.type) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
