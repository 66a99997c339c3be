// SPDX-License-Identifier: MIT
// The records of a stored (uncompressed) ZIP archive written in one pass:
// their sizes, the archive's exact length from the entry list, and their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace wb {

// One entry of an archive.
struct ZipEntry {
  std::string name;         // in the archive: UTF-8, "/" between folders, a folder ends with "/"
  std::string diskName;     // the last element of its path as the file system has it
  std::uint32_t depth = 0;  // folders between the archived folder and the entry
  bool isFolder = false;
  std::uint64_t size = 0;    // bytes of a file; 0 for a folder
  std::time_t modified = 0;  // last write, seconds since 1970 (UTC)
  std::uint32_t mode = 0;    // st_mode: file type and permission bits
  std::uint32_t crc = 0;     // CRC-32 of the data, known once the entry was sent
};

// The archive is written front to back without seeking (PKWARE APPNOTE 6.3):
//
//   per entry   local header [ZIP64 extra] | data | data descriptor (files only)
//   then        central header [ZIP64 extra] per entry
//               [ZIP64 end record | ZIP64 end locator] | end record
//
// Files carry flag bit 3: their CRC follows the data in the descriptor. All
// sizes are known in advance, so every record's size, and the archive's
// length, follow from the entry list alone.
//
// An entry "uses ZIP64" when its size or the offset of its local header is
// 0xFFFFFFFF or more. Such an entry says version 4.5 in both headers, its
// local header carries a ZIP64 extra field (both sizes, 0 there: they
// follow the data) and its descriptor gives the sizes in 8 bytes (4.3.9.2).
// Its central header puts, in the ZIP64 extra field, exactly the fields that
// do not fit 32 bits (4.5.3). The ZIP64 end records are written when the
// entry count is 0xFFFF or more, or the central directory's size or offset
// is 0xFFFFFFFF or more; a field of the classic end record that does not fit
// then holds its all-ones value (4.4.1.4).
namespace zip {

inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMax16 = 0xFFFFu;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kLocalZip64ExtraSize = 4 + 16;
inline constexpr std::size_t kDescriptorSize = 16;
inline constexpr std::size_t kZip64DescriptorSize = 24;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kEndSize = 22;
// A name longer than this cannot be stored: its length field has 16 bits.
inline constexpr std::size_t kMaxNameSize = 0xFFFF;
// The largest record: a header with the longest name and the largest extra.
inline constexpr std::size_t kMaxRecordSize = kCentralHeaderSize + kMaxNameSize + 4 + 24;

}  // namespace zip

// Where one entry's records fall, given the offset of its local header
// (zipEntryLayout, any thread).
struct ZipEntryLayout {
  bool zip64 = false;
  std::uint64_t localHeaderSize = 0;  // with the name and any extra field
  std::uint64_t descriptorSize = 0;   // 0 for a folder
  std::uint64_t centralHeaderSize = 0;
  std::uint64_t nextOffset = 0;  // where the next entry's local header starts
};
ZipEntryLayout zipEntryLayout(const ZipEntry& entry, std::uint64_t offset);

// Where the central directory and the end records fall, after the entries
// laid out one after the other from offset 0 (zipEndLayout, any thread).
struct ZipEndLayout {
  std::uint64_t entryCount = 0;
  std::uint64_t directoryOffset = 0;
  std::uint64_t directorySize = 0;
  bool zip64 = false;        // the ZIP64 end record and locator are written
  std::uint64_t length = 0;  // the whole archive
};
ZipEndLayout zipEndLayout(const std::vector<ZipEntry>& entries);

// The exact length in bytes of the archive of entries. Any thread.
std::uint64_t zipArchiveLength(const std::vector<ZipEntry>& entries);

// Writers of each record to out, which must have room for it; each returns
// the number of bytes written, the size the layout gives. Any thread.
std::size_t writeZipLocalHeader(char* out, const ZipEntry& entry, const ZipEntryLayout& layout);
std::size_t writeZipDescriptor(char* out, const ZipEntry& entry, const ZipEntryLayout& layout);
std::size_t writeZipCentralHeader(char* out, const ZipEntry& entry, std::uint64_t offset,
                                  const ZipEntryLayout& layout);
// The ZIP64 end record and locator (when the layout asks for them) and the
// end record.
std::size_t writeZipEnd(char* out, const ZipEndLayout& layout);

// The MS-DOS time (low 16 bits) and date (high 16 bits) of t in local time,
// held to the format's range: before 1980 gives 1980-01-01 00:00:00, after
// 2107 gives 2107-12-31 23:59:58. Seconds are rounded down to even. Any thread.
std::uint32_t zipDosDateTime(std::time_t t);

}  // namespace wb
