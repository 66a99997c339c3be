// SPDX-License-Identifier: MIT
// The folder listing page: reading a folder's entries and building the HTML
// page that lists them with name, size and time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beneath_open.h"

namespace wb {

// One listed entry of a folder.
struct ListingEntry {
  std::string name;  // as the file system gives it; ".." for the parent row
  bool isFolder = false;
  std::int64_t size = 0;     // bytes; unused for folders
  std::time_t modified = 0;  // last write, seconds since 1970 (UTC)
};

// The entries of the folder at localPath, sorted by name ignoring the case of
// ASCII letters (exact bytes break ties), with ".." first when withParent is
// true. Left out: ".", ".." unless withParent, hidden names (beginning with
// "."), and entries that are neither regular files nor folders or whose
// facts cannot be read (a dangling link). Symbolic links are listed as what
// they point to. One fstatat per entry. nullopt when the folder cannot be
// opened. Any thread.
std::optional<std::vector<ListingEntry>> readFolderEntries(const std::string& localPath,
                                                           bool withParent);

// As readFolderEntries, for the folder at relativeFolder below the web root,
// opened under the root's link policy (platform/beneath_open.h): nullopt,
// errno telling why, when the folder cannot be opened or lies outside
// (EXDEV); a link that leads out of the root is
// left out like a dangling one. Any thread.
std::optional<std::vector<ListingEntry>> readFolderEntries(const BeneathRoot& root,
                                                           std::string_view relativeFolder,
                                                           bool withParent);

// The page listing entries (in the order given) of the folder whose request
// path is linkBase (ending with "/"). Texts in the page are in the system
// code page and declare the given charset. Every link carries the name's own
// bytes percent-encoded, so that following it finds the name whatever its
// encoding; the shown names and caption are displayName's forms,
// HTML-escaped. Folders link with a trailing "/", the ".." row links to the
// parent folder. Without entries the page has no table. Any thread.
// What a listing offers besides its table when sharing is on. With either,
// the page also fits a phone's screen (a viewport line, times that do not
// wrap); with neither, the page is the plain listing.
struct ListingExtras {
  bool uploadForm = false;  // a form posting files to the folder
  bool zipLink = false;     // a link to the folder as one ZIP archive
  bool any() const { return uploadForm || zipLink; }
};
std::string buildListingPage(std::string_view linkBase, const std::vector<ListingEntry>& entries,
                             std::string_view charset, const ListingExtras& extras = {});

// Decimal digits with "," between groups of three from the right:
// 1234567 gives "1,234,567", 999 gives "999". Any thread.
std::string groupedSizeText(std::int64_t size);

// Local time of t as "yyyy-mm-dd hh:mm:ss" with the seconds cut to even
// values (the two-second steps of classic directory entries); empty when
// the year lies outside 1980..2107. Any thread.
std::string listingTimeText(std::time_t t);

}  // namespace wb
