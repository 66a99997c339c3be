// SPDX-License-Identifier: MIT
// The planned length of archives at the edges of the 32-bit fields, and the
// records written there.
#include "app/zip_records.h"

#include <gtest/gtest.h>

#include "tests/http/scoped_time_zone.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace wb {
namespace {

// The first value that no 32-bit size or offset field can hold; the rows show that 0xFFFFFFFF
// already counts as overflowing.
constexpr std::uint64_t k4G = std::uint64_t{1} << 32;

// Mode 0100644 is a regular file with rw-r--r-- permissions; the central header stores it in the
// high 16 bits of the external attributes.
ZipEntry fileEntry(const std::string& name, std::uint64_t size) {
  ZipEntry entry;
  entry.name = name;
  entry.size = size;
  entry.mode = 0100644;
  return entry;
}

// As the "one empty folder" row shows, a folder name ends in "/" and gets no data descriptor: 30 +
// 2 bytes of local header and 46 + 2 of central header.
ZipEntry folderEntry(const std::string& name) {
  ZipEntry entry;
  entry.name = name;
  entry.isFolder = true;
  entry.mode = 040755;
  return entry;
}

// These are copies of one empty file "a", each 31 + 16 + 47 = 94 bytes, so only the entry count
// decides when the end records switch to ZIP64.
std::vector<ZipEntry> emptyFiles(std::size_t count) {
  return std::vector<ZipEntry>(count, fileEntry("a", 0));
}

// Reads a little-endian integer from its highest byte down, so the bytes 50 4B 01 02 give
// 0x02014B50.
std::uint64_t le(const char* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(at[i]);
  return v;
}

// A file named "a" of size s at offset 0 takes: local header 30 + 1, data s,
// descriptor 16, central header 46 + 1; the end record 22. ZIP64 adds 20 to
// the local header, 8 to the descriptor, 4 + 8 per overflowing field to the
// central header, and 56 + 20 of end records.
TEST(ZipArchiveLength, IsExactAtTheEdgesOf32BitFields) {
  // A directory start of 0xFFFFFFFF, or an entry count of 65 535, already takes the ZIP64 end
  // records. In "second header at 0xFFFFFFFF" only b's offset overflows, so its central header
  // grows by 4 + 8 to 59 bytes, while its local header still takes the 20-byte extra field.
  const struct {
    const char* label;
    std::vector<ZipEntry> entries;
    std::uint64_t length;
    bool zip64End;
  } rows[] = {
      {"no entries", {}, 22, false},
      {"one empty file", {fileEntry("a", 0)}, 116, false},
      {"one byte", {fileEntry("a", 1)}, 117, false},
      {"one empty folder", {folderEntry("d/")}, 32 + 48 + 22, false},
      {"directory starts at 0xFFFFFFFE", {fileEntry("a", 0xFFFFFFCF)}, 0xFFFFFFCFull + 116, false},
      {"directory starts at 0xFFFFFFFF",
       {fileEntry("a", 0xFFFFFFD0)},
       0xFFFFFFD0ull + 116 + 76,
       true},
      {"size 0xFFFFFFFE", {fileEntry("a", 0xFFFFFFFE)}, 0xFFFFFFFEull + 116 + 76, true},
      {"size 0xFFFFFFFF",
       {fileEntry("a", 0xFFFFFFFF)},
       0xFFFFFFFFull + 51 + 24 + 67 + 76 + 22,
       true},
      {"size 4 GiB", {fileEntry("a", k4G)}, k4G + 240, true},
      {"size 4.5 GiB", {fileEntry("a", 9 * (k4G / 8))}, 9 * (k4G / 8) + 240, true},
      {"second header at 0xFFFFFFFE",
       {fileEntry("a", 0xFFFFFFCF), fileEntry("b", 0)},
       0xFFFFFFFEull + 47 + 94 + 76 + 22,
       true},
      {"second header at 0xFFFFFFFF",
       {fileEntry("a", 0xFFFFFFD0), fileEntry("b", 0)},
       0xFFFFFFFFull + (51 + 24) + (47 + 59) + 76 + 22,
       true},
      {"folder header at 0xFFFFFFFF",
       {fileEntry("a", 0xFFFFFFD0), folderEntry("d/")},
       0xFFFFFFFFull + 52 + (47 + 60) + 76 + 22,
       true},
      {"size and offset past 32 bits",
       {fileEntry("a", 0xFFFFFFD0), fileEntry("b", k4G)},
       0xFFFFFFFFull + 51 + k4G + 24 + (47 + 75) + 76 + 22,
       true},
      {"65 534 entries", emptyFiles(65534), 94u * 65534 + 22, false},
      {"65 535 entries (the count field's marker)", emptyFiles(65535), 94u * 65535 + 98, true},
      {"65 536 entries", emptyFiles(65536), 94u * 65536 + 98, true},
  };
  // One buffer large enough for any record is reused by every writer; here only the sizes the
  // writers return are checked.
  const std::unique_ptr<char[]> record(new char[zip::kMaxRecordSize]);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(zipArchiveLength(row.entries), row.length);
    const ZipEndLayout end = zipEndLayout(row.entries);
    EXPECT_EQ(end.zip64, row.zip64End);
    // Every writer writes what the layout counted.
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    for (const ZipEntry& entry : row.entries) {
      const ZipEntryLayout layout = zipEntryLayout(entry, offset);
      ASSERT_EQ(writeZipLocalHeader(record.get(), entry, layout), layout.localHeaderSize);
      ASSERT_EQ(writeZipDescriptor(record.get(), entry, layout), layout.descriptorSize);
      ASSERT_EQ(writeZipCentralHeader(record.get(), entry, offset, layout),
                layout.centralHeaderSize);
      // entry.size stands for the file data, which no writer produces, so this sum can be compared
      // with the planned length.
      total +=
          layout.localHeaderSize + entry.size + layout.descriptorSize + layout.centralHeaderSize;
      offset = layout.nextOffset;
    }
    total += writeZipEnd(record.get(), end);
    EXPECT_EQ(total, row.length);
  }
}

// Both the size and the offset are past 32 bits. Each overflowing field holds 0xFFFFFFFF, and its
// real value moves, in a fixed order, into one ZIP64 extra field.
TEST(ZipRecords, OverflowingFieldsMoveToTheZip64ExtraField) {
  ZipEntry entry = fileEntry("b", k4G + 5);
  entry.crc = 0x12345678;
  const std::uint64_t offset = k4G + 7;
  const ZipEntryLayout layout = zipEntryLayout(entry, offset);
  ASSERT_TRUE(layout.zip64);
  char record[128];

  ASSERT_EQ(writeZipCentralHeader(record, entry, offset, layout), 46u + 1 + 28);
  EXPECT_EQ(le(record, 4), 0x02014b50u);
  EXPECT_EQ(le(record + 4, 2), 0x032Du);  // UNIX, 4.5
  EXPECT_EQ(le(record + 6, 2), 45u);
  // Flag bits 3 and 11 say that the CRC and the sizes follow the data in a descriptor, and that
  // the name is UTF-8.
  EXPECT_EQ(le(record + 8, 2), 0x0808u);
  EXPECT_EQ(le(record + 16, 4), 0x12345678u);
  EXPECT_EQ(le(record + 20, 4), 0xFFFFFFFFu);  // compressed size
  EXPECT_EQ(le(record + 24, 4), 0xFFFFFFFFu);  // uncompressed size
  EXPECT_EQ(le(record + 30, 2), 28u);          // extra field length
  EXPECT_EQ(le(record + 38, 4), 0100644u << 16);
  EXPECT_EQ(le(record + 42, 4), 0xFFFFFFFFu);  // offset
  EXPECT_EQ(record[46], 'b');
  EXPECT_EQ(le(record + 47, 2), 1u);  // ZIP64 tag
  EXPECT_EQ(le(record + 49, 2), 24u);
  EXPECT_EQ(le(record + 51, 8), k4G + 5);  // uncompressed, compressed, offset
  EXPECT_EQ(le(record + 59, 8), k4G + 5);
  EXPECT_EQ(le(record + 67, 8), k4G + 7);

  // The local header's extra field carries only the two sizes (4 + 16 bytes), since the offset
  // goes in the central header alone.
  ASSERT_EQ(writeZipLocalHeader(record, entry, layout), 30u + 1 + 20);
  EXPECT_EQ(le(record, 4), 0x04034b50u);
  EXPECT_EQ(le(record + 14, 4), 0u);  // CRC after the data
  EXPECT_EQ(le(record + 18, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le(record + 22, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le(record + 28, 2), 20u);
  EXPECT_EQ(le(record + 31, 2), 1u);
  EXPECT_EQ(le(record + 33, 2), 16u);

  // With ZIP64 the descriptor widens both sizes to 8 bytes: a 4-byte signature, a 4-byte CRC and
  // 16 bytes of sizes make 24.
  ASSERT_EQ(writeZipDescriptor(record, entry, layout), 24u);
  EXPECT_EQ(le(record, 4), 0x08074b50u);
  EXPECT_EQ(le(record + 4, 4), 0x12345678u);
  EXPECT_EQ(le(record + 8, 8), k4G + 5);
  EXPECT_EQ(le(record + 16, 8), k4G + 5);
}

// The ZIP64 end record (56 bytes) and its locator (20) come before the classic end record (22).
// The classic fields keep any value that fits and take 0xFFFF or 0xFFFFFFFF where it does not.
TEST(ZipRecords, EndRecordsKeepFieldsThatFitAndMarkTheOthers) {
  ZipEndLayout end;
  end.entryCount = 3;
  end.directoryOffset = k4G + 1;
  end.directorySize = 150;
  end.zip64 = true;
  char record[128];
  ASSERT_EQ(writeZipEnd(record, end), 56u + 20 + 22);
  EXPECT_EQ(le(record, 4), 0x06064b50u);
  // 44 is the record's 56 bytes less its 4-byte signature and this 8-byte size field.
  EXPECT_EQ(le(record + 4, 8), 44u);
  EXPECT_EQ(le(record + 24, 8), 3u);
  EXPECT_EQ(le(record + 32, 8), 3u);
  EXPECT_EQ(le(record + 40, 8), 150u);
  EXPECT_EQ(le(record + 48, 8), k4G + 1);
  EXPECT_EQ(le(record + 56, 4), 0x07064b50u);
  EXPECT_EQ(le(record + 64, 8), k4G + 1 + 150);  // where the ZIP64 end record starts
  EXPECT_EQ(le(record + 72, 4), 1u);
  const char* classic = record + 76;
  EXPECT_EQ(le(classic, 4), 0x06054b50u);
  EXPECT_EQ(le(classic + 8, 2), 3u);
  EXPECT_EQ(le(classic + 10, 2), 3u);
  EXPECT_EQ(le(classic + 12, 4), 150u);
  EXPECT_EQ(le(classic + 16, 4), 0xFFFFFFFFu);

  // Now only the count overflows its 16 bits, so it alone becomes the marker, and the offset 10 is
  // written as is.
  end.entryCount = 70000;
  end.directoryOffset = 10;
  writeZipEnd(record, end);
  EXPECT_EQ(le(classic + 8, 2), 0xFFFFu);
  EXPECT_EQ(le(classic + 16, 4), 10u);
}

using wb::test::ScopedTimeZone;

// Packs the DOS date in the high half (years since 1980 in bits 9-15, month in 5-8, day in 0-4)
// and the time in the low half (hour in 11-15, minute in 5-10, seconds halved in 0-4). For
// 2021-06-15 20:34:56 that is 21199 << 16 | 42076.
std::uint32_t dos(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) << 16) |
         static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(ZipDosDateTime, IsLocalTimeHeldToTheFormatsYears) {
  // "CST-8" is POSIX syntax for eight hours ahead of UTC. So 1623760497, which is 12:34:57 UTC,
  // reads as 20:34:57 and is stored as 20:34:56. Times before 1980 clamp to the first second of
  // 1980, and times after 2107 clamp to the last even second of 2107.
  const ScopedTimeZone china("CST-8");
  const struct {
    const char* label;
    std::time_t t;
    std::uint32_t expected;
  } rows[] = {
      {"1970 is before the format", 0, dos(1980, 1, 1, 0, 0, 0)},
      {"last second of 1979 local", 315503999, dos(1980, 1, 1, 0, 0, 0)},
      {"first second of 1980 local", 315504000, dos(1980, 1, 1, 0, 0, 0)},
      {"odd seconds round down", 1623760497, dos(2021, 6, 15, 20, 34, 56)},
      {"last of 2107", 4354790399, dos(2107, 12, 31, 23, 59, 58)},
      {"2108 is after the format", 4354790400, dos(2107, 12, 31, 23, 59, 58)},
      {"2200", 7258118400, dos(2107, 12, 31, 23, 59, 58)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(zipDosDateTime(row.t), row.expected);
  }
}

}  // namespace
}  // namespace wb
