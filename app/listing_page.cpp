// SPDX-License-Identifier: MIT
// The folder listing page.
#include "app/listing_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/code_page.h"
#include "platform/unique_fd.h"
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

// The room for the records one getdents64 call gives, as large as opendir's,
// so a folder takes as many calls as it would through readdir.
constexpr std::size_t kFolderReadSize = 32 * 1024;

// Whether the entry name of the folder dirFd, of type `type`, is a link.
bool isLink(int dirFd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_LNK;
  struct stat facts {};
  return fstatat(dirFd, name, &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode);
}

// The entries of an open folder; leadsOutside, when given, is asked about
// each link by its name. The folder is read with getdents64 straight into
// one buffer: opendir would add an fstat and its own handle.
std::vector<ListingEntry> readEntries(int dirFd, bool withParent,
                                      const std::function<bool(std::string_view)>& leadsOutside) {
  const auto records = std::make_unique_for_overwrite<char[]>(kFolderReadSize);
  std::vector<ListingEntry> entries;
  // A failed read ends the list as the end of the folder does.
  for (ssize_t filled; (filled = ::getdents64(dirFd, records.get(), kFolderReadSize)) > 0;) {
    for (ssize_t at = 0; at < filled;) {
      const auto* item = reinterpret_cast<const dirent64*>(records.get() + at);
      at += item->d_reclen;
      if (item->d_ino == 0) continue;  // a deleted entry, as readdir skips it
      const std::string_view name = item->d_name;
      if (name.front() == '.' && (name != ".." || !withParent)) continue;
      if (!mayBeListed(item->d_type)) continue;
      if (leadsOutside && name != ".." && isLink(dirFd, item->d_name, item->d_type) &&
          leadsOutside(name))
        continue;
      struct stat facts {};
      if (fstatat(dirFd, item->d_name, &facts, 0) != 0) continue;
      const bool isFolder = S_ISDIR(facts.st_mode);
      if (!isFolder && !S_ISREG(facts.st_mode)) continue;
      entries.push_back(ListingEntry{std::string(name), isFolder,
                                     isFolder ? 0 : static_cast<std::int64_t>(facts.st_size),
                                     facts.st_mtim.tv_sec});
    }
  }
  sortByName(entries);
  return entries;
}

}  // namespace

std::optional<std::vector<ListingEntry>> readFolderEntries(const std::string& localPath,
                                                           bool withParent) {
  const UniqueFd folder(::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  return readEntries(folder.get(), withParent, nullptr);
}

std::optional<std::vector<ListingEntry>> readFolderEntries(const BeneathRoot& root,
                                                           std::string_view relativeFolder,
                                                           bool withParent) {
  BeneathOpen folder = root.open(relativeFolder, O_RDONLY | O_DIRECTORY);
  if (!folder.fd) {
    errno = folder.error;  // as opendir tells why
    return std::nullopt;
  }
  if (root.reach() == LinkReach::Anywhere) return readEntries(folder.fd.get(), withParent, nullptr);
  std::string entryPath(relativeFolder);
  if (entryPath.empty() || entryPath.back() != '/') entryPath += '/';
  const std::size_t folderLength = entryPath.size();
  const auto leadsOutside = [&](std::string_view name) {
    entryPath.resize(folderLength);
    entryPath.append(name);
    return root.leadsOutside(entryPath);
  };
  return readEntries(folder.fd.get(), withParent, leadsOutside);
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
                             std::string_view charset, const ListingExtras& extras) {
  const std::string title = systemCodePageText(page::kListingTitle);
  const std::string captionEnd = systemCodePageText(page::kCaptionEnd);
  const std::string folderSize = systemCodePageText(page::kFolderSizeText);
  const CodePage& codePage = currentCodePage();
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

  html.append(page::kHeadStart).append(charset);
  if (extras.any())
    html.append("\">").append(page::kHeadViewport).append("<title>");
  else
    html.append(page::kHeadCharsetEnd);
  html.append(title).append(page::kHeadEnd);
  const std::string_view sizeEnd = extras.any() ? page::kRowSizeEndNoWrap : page::kRowSizeEnd;
  if (!entries.empty()) {
    html.append(page::kTableStart).append(page::kCaptionStart);
    appendHtmlDisplayName(html, linkBase, codePage);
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
      appendHtmlDisplayName(html, entry.name, codePage);
      html.append(page::kRowNameEnd);
      html.append(entry.isFolder ? folderSize : groupedSizeText(entry.size));
      html.append(sizeEnd).append(lastTimeText).append(page::kRowEnd);
    }
    html.append(page::kTableEnd);
  }
  if (extras.zipLink) {
    html.append(page::kZipLinkStart).append(encodedBase);
    appendSystemCodePageText(html, page::kZipLinkEnd);
  }
  if (extras.uploadForm) {
    html.append(page::kUploadFormStart).append(encodedBase);
    appendSystemCodePageText(html, page::kUploadFormEnd);
  }
  html.append(page::kEnd);
  return html;
}

}  // namespace wb
