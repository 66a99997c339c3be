// SPDX-License-Identifier: MIT
// The folder listing page.
#include "app/listing_page.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/page_templates.h"
#include "app/path_mapping.h"
#include "app/web_text.h"

namespace wb {
namespace {

unsigned char foldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Negative, 0 or positive as a sorts before, with or after b ignoring the
// case of ASCII letters.
int compareFolded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int diff = foldCase(static_cast<unsigned char>(a[i])) -
                     foldCase(static_cast<unsigned char>(b[i]));
    if (diff != 0) return diff;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool nameLess(const ListingEntry& a, const ListingEntry& b) {
  const bool aParent = a.name == "..";
  const bool bParent = b.name == "..";
  if (aParent != bParent) return aParent;
  const int folded = compareFolded(a.name, b.name);
  return folded != 0 ? folded < 0 : a.name < b.name;
}

bool mayBeListed(unsigned char type) {
  return type == DT_UNKNOWN || type == DT_REG || type == DT_DIR || type == DT_LNK;
}

}  // namespace

std::optional<std::vector<ListingEntry>> readFolderEntries(const std::string& localPath,
                                                           bool withParent) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(localPath.c_str()), closedir);
  if (!dir) return std::nullopt;
  const int dirFd = dirfd(dir.get());
  std::vector<ListingEntry> entries;
  while (const dirent* item = readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name.front() == '.' && (name != ".." || !withParent)) continue;
    if (!mayBeListed(item->d_type)) continue;
    struct stat facts {};
    if (fstatat(dirFd, item->d_name, &facts, 0) != 0) continue;
    const bool isFolder = S_ISDIR(facts.st_mode);
    if (!isFolder && !S_ISREG(facts.st_mode)) continue;
    entries.push_back(ListingEntry{std::string(name), isFolder,
                                   isFolder ? 0 : static_cast<std::int64_t>(facts.st_size),
                                   facts.st_mtim.tv_sec});
  }
  std::sort(entries.begin(), entries.end(), nameLess);
  return entries;
}

std::string groupedSizeText(std::int64_t size) {
  const std::string digits = std::to_string(size < 0 ? 0 : size);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string listingTimeText(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return {};
  char text[72];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec & ~1);
  return text;
}

std::string buildListingPage(std::string_view linkBase, const std::vector<ListingEntry>& entries,
                             std::string_view charset) {
  const std::string title = systemCodePageText(page::kListingTitle);
  const std::string captionEnd = systemCodePageText(page::kCaptionEnd);
  const std::string folderSize = systemCodePageText(page::kFolderSizeText);
  const std::string parentLink = percentEncodedPath(parentFolderPath(linkBase));
  std::string encodedBase = percentEncodedPath(linkBase);

  // One reservation for the whole page: a row is its fixed text plus the
  // name at most three times its size escaped, twice, plus the link base.
  size_t estimate = 512 + title.size() + captionEnd.size() + 6 * linkBase.size();
  for (const ListingEntry& entry : entries) {
    estimate += 160 + encodedBase.size() + 9 * entry.name.size();
  }
  std::string html;
  html.reserve(estimate);

  html.append(page::kHeadStart).append(charset).append(page::kHeadCharsetEnd);
  html.append(title).append(page::kHeadEnd);
  if (!entries.empty()) {
    html.append(page::kTableStart).append(page::kCaptionStart);
    appendHtmlEscaped(html, linkBase);
    html.append(captionEnd);
    for (const ListingEntry& entry : entries) {
      html.append(page::kRowStart);
      if (entry.name == "..") {
        html.append(parentLink);
      } else {
        html.append(encodedBase);
        appendPercentEncodedPath(html, entry.name);
        if (entry.isFolder) html += '/';
      }
      html.append(page::kRowLinkEnd);
      appendHtmlEscaped(html, entry.name);
      html.append(page::kRowNameEnd);
      html.append(entry.isFolder ? folderSize : groupedSizeText(entry.size));
      html.append(page::kRowSizeEnd).append(listingTimeText(entry.modified)).append(page::kRowEnd);
    }
    html.append(page::kTableEnd);
  }
  html.append(page::kEnd);
  return html;
}

}  // namespace wb
