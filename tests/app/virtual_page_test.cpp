// SPDX-License-Identifier: MIT
// The page that answers a virtual document.
#include "app/virtual_page.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace wb {
namespace {

// ScopedCodePage sets the code page for the test's scope. The page is compared byte for byte,
// including the fixed Chinese labels and the charset argument placed in the meta tag.
TEST(BuildVirtualPage, ExactPage) {
  ScopedCodePage utf8(CodePage::utf8());
  EXPECT_EQ(buildVirtualPage("GET", "/demo", "x=1", "Demo.App", "utf-8"),
            "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
            "<title>演示</title></head><body><h1>动态文档请求</h1><hr><br>"
            "<p>命令：GET</p><p>文档：/demo</p><p>参数：x=1</p><p>应用：Demo.App</p>"
            "</body></html>");
}

TEST(BuildVirtualPage, EveryFieldIsEscaped) {
  ScopedCodePage utf8(CodePage::utf8());
  // Document, query and application name are each escaped. The query's "%3C" stays literal, and
  // only the HTML characters around it change.
  const std::string page = buildVirtualPage("GET", "/<s>", "a=%3C&b=<i>\"", "App&<x>", "utf-8");
  EXPECT_NE(page.find("<p>文档：/&lt;s&gt;</p>"), std::string::npos);
  EXPECT_NE(page.find("<p>参数：a=%3C&amp;b=&lt;i&gt;&quot;</p>"), std::string::npos);
  EXPECT_NE(page.find("<p>应用：App&amp;&lt;x&gt;</p>"), std::string::npos);
}

TEST(BuildVirtualPage, GbkSystemWritesGbkTexts) {
  ScopedCodePage gbk(CodePage::gbk());
  // Under code page 936 the fixed texts are written in that encoding. The charset in the meta tag
  // comes from the argument, not from the code page.
  const std::string page = buildVirtualPage("GET", "/d", "", "A", "gb2312");
  EXPECT_NE(page.find("<title>\xD1\xDD\xCA\xBE</title>"), std::string::npos);  // 演示
  EXPECT_NE(page.find("charset=gb2312"), std::string::npos);
}

}  // namespace
}  // namespace wb
