// SPDX-License-Identifier: MIT
// The folder listing page.
#include "app/listing_page.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/code_page.h"
#include "app/page_templates.h"
#include "app/path_mapping.h"
#include "app/web_text.h"
#include "http/text_routines.h"

namespace wb {
namespace {

unsigned char foldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Sorts by name ignoring ASCII case (exact bytes break ties), ".." first.
// Each name's folded form is made once; its first 16 bytes, as two
// big-endian numbers, decide most comparisons without touching the text.
void sortByName(std::vector<ListingEntry>& entries) {
  // Keys stay small and trivially copied (the sort moves them many times);
  // the folded names they stand for wait aside.
  struct Key {
    std::uint64_t head[2] = {0, 0};
    std::size_t index = 0;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  std::vector<std::string> folded(entries.size());
  std::vector<ListingEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == "..") {
      sorted.push_back(std::move(entries[i]));
      continue;
    }
    Key key;
    key.index = i;
    std::string& name = folded[i];
    name = entries[i].name;
    for (char& c : name) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
    for (std::size_t b = 0; b < 16 && b < name.size(); ++b)
      key.head[b / 8] |= std::uint64_t{static_cast<unsigned char>(name[b])} << (56 - 8 * (b % 8));
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end(), [&entries, &folded](const Key& a, const Key& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    // Names hold no NUL bytes, so equal heads mean equal first 16 bytes.
    const int byFolded = folded[a.index].compare(folded[b.index]);
    return byFolded != 0 ? byFolded < 0 : entries[a.index].name < entries[b.index].name;
  });
  for (const Key& key : keys) sorted.push_back(std::move(entries[key.index]));
  entries = std::move(sorted);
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
  sortByName(entries);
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
  std::string text = "0000-00-00 00:00:00";
  putDigits(text.data(), year, 4);
  putDigits(text.data() + 5, local.tm_mon + 1, 2);
  putDigits(text.data() + 8, local.tm_mday, 2);
  putDigits(text.data() + 11, local.tm_hour, 2);
  putDigits(text.data() + 14, local.tm_min, 2);
  putDigits(text.data() + 17, local.tm_sec & ~1, 2);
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
    // Entries of one folder often share their time: convert each once.
    std::time_t lastTime = 0;
    std::string lastTimeText = listingTimeText(lastTime);
    for (const ListingEntry& entry : entries) {
      if (entry.modified != lastTime) {
        lastTime = entry.modified;
        lastTimeText = listingTimeText(lastTime);
      }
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
      html.append(page::kRowSizeEnd).append(lastTimeText).append(page::kRowEnd);
    }
    html.append(page::kTableEnd);
  }
  html.append(page::kEnd);
  return html;
}

}  // namespace wb
