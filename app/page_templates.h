// SPDX-License-Identifier: MIT
// The fixed HTML pieces of the generated pages (folder listing and virtual
// document), kept apart from the code that fills them. Texts are UTF-8 here
// and converted to the system code page when a page is built; the pages
// carry no line breaks.
#pragma once

#include <string_view>

namespace wb::page {

// Head: kHeadStart + charset + kHeadCharsetEnd + title + kHeadEnd.
inline constexpr std::string_view kHeadStart =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
inline constexpr std::string_view kHeadCharsetEnd = "\"><title>";
inline constexpr std::string_view kHeadEnd = "</title></head><body>";
inline constexpr std::string_view kEnd = "</body></html>";

// Folder listing.
inline constexpr std::string_view kListingTitle = "Qivane HTTP 服务器文件浏览";
inline constexpr std::string_view kTableStart = "<table width=\"100%\" border=\"1\">";
// kCaptionStart + folder path + kCaptionEnd.
inline constexpr std::string_view kCaptionStart = "<caption>";
inline constexpr std::string_view kCaptionEnd =
    "</caption><tr><th>名称</th><th width=\"120\">大小</th><th width=\"160\">时间</th></tr>";
// kRowStart + link + kRowLinkEnd + name + kRowNameEnd + size + kRowSizeEnd +
// time + kRowEnd.
inline constexpr std::string_view kRowStart = "<tr><td><a href=\"";
inline constexpr std::string_view kRowLinkEnd = "\">";
inline constexpr std::string_view kRowNameEnd = "</a></td><td align=\"right\">";
inline constexpr std::string_view kRowSizeEnd = "</td><td align=\"right\">";
inline constexpr std::string_view kRowEnd = "</td></tr>";
inline constexpr std::string_view kTableEnd = "</table>";
inline constexpr std::string_view kFolderSizeText = "目录";

// Listing extras when sharing is on: the viewport line goes between the
// charset line and the title, the time cells do not wrap, and below the
// table come the ZIP link (kZipLinkStart + folder link + kZipLinkEnd) and
// the upload form (kUploadFormStart + folder link + kUploadFormEnd).
inline constexpr std::string_view kHeadViewport =
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
inline constexpr std::string_view kRowSizeEndNoWrap = "</td><td align=\"right\" nowrap>";
inline constexpr std::string_view kZipLinkStart = "<p><a href=\"";
inline constexpr std::string_view kZipLinkEnd = "?zip\">下载整个文件夹(ZIP)</a></p>";
inline constexpr std::string_view kUploadFormStart =
    "<form method=\"post\" enctype=\"multipart/form-data\" action=\"";
inline constexpr std::string_view kUploadFormEnd =
    "\"><p>上传文件到此文件夹：</p><p><input type=\"file\" name=\"file\" multiple></p>"
    "<p><input type=\"submit\" value=\"上传\"></p></form>";

// Virtual document: the head titled kVirtualTitle, then kVirtualCommand +
// method + kVirtualDocument + path + kVirtualParams + query + kVirtualApp +
// identifier + kVirtualBodyEnd, then kEnd.
inline constexpr std::string_view kVirtualTitle = "演示";
inline constexpr std::string_view kVirtualCommand = "<h1>动态文档请求</h1><hr><br><p>命令：";
inline constexpr std::string_view kVirtualDocument = "</p><p>文档：";
inline constexpr std::string_view kVirtualParams = "</p><p>参数：";
inline constexpr std::string_view kVirtualApp = "</p><p>应用：";
inline constexpr std::string_view kVirtualBodyEnd = "</p>";

}  // namespace wb::page
