// SPDX-License-Identifier: MIT
// The records of a stored ZIP archive: sizes, layout and bytes.
#include "app/zip_records.h"

#include <algorithm>
#include <cstring>

namespace wb {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;

// Version 2.0 covers folders and stored files; 4.5 is needed for ZIP64
// (4.4.3.2). The high byte of "version made by" is 3 (UNIX), so readers take
// the external attributes' high 16 bits as the file mode (4.4.2.2).
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
// (3 << 8) | 45 is 0x032D: the system in the high byte and version 4.5 in the low byte.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 45;
constexpr std::uint16_t kFlagDataDescriptor = 1 << 3;
constexpr std::uint16_t kFlagUtf8Name = 1 << 11;
// The MS-DOS directory bit goes in the low byte of the external attributes, beside the mode in the
// high 16 bits.
constexpr std::uint32_t kDosFolderAttribute = 0x10;

// Writer appends fields at a cursor over a buffer that the caller sizes from the layout. size()
// counts the bytes written since construction, and each record writer returns that count.
class Writer {
 public:
  explicit Writer(char* out) : m_begin(out), m_at(out) {}
  Writer& u16(std::uint64_t v) { return bytes(v, 2); }
  Writer& u32(std::uint64_t v) { return bytes(v, 4); }
  Writer& u64(std::uint64_t v) { return bytes(v, 8); }
  Writer& text(const std::string& s) {
    std::memcpy(m_at, s.data(), s.size());
    m_at += s.size();
    return *this;
  }
  std::size_t size() const { return static_cast<std::size_t>(m_at - m_begin); }

 private:
  // Writes the least significant byte first: u16(0x1234) writes 0x34, then 0x12. Bits above count
  // bytes are dropped, which is why wide values are clamped before u32 or u16.
  Writer& bytes(std::uint64_t v, int count) {
    for (int i = 0; i < count; ++i) *m_at++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  char* m_begin;
  char* m_at;
};

// The test is ">=" because 0xFFFFFFFF itself is the marker that sends a reader to the extra field,
// so a size of exactly that value needs ZIP64 too.
bool sizeNeedsZip64(const ZipEntry& entry) { return entry.size >= zip::kMax32; }
bool offsetNeedsZip64(std::uint64_t offset) { return offset >= zip::kMax32; }

std::uint64_t clamp32(std::uint64_t v) { return v >= zip::kMax32 ? zip::kMax32 : v; }
std::uint64_t clamp16(std::uint64_t v) { return v >= zip::kMax16 ? zip::kMax16 : v; }

// The central header's ZIP64 extra field holds only the fields that
// overflowed, in this order: uncompressed size, compressed size, offset.
std::uint64_t centralExtraSize(const ZipEntry& entry, std::uint64_t offset) {
  // An overflowing size counts twice, once for the uncompressed and once for the compressed size.
  // A size and an offset that both overflow give 3 fields, so 4 + 24 = 28 bytes, the "4 + 24" in
  // kMaxRecordSize.
  const int fields = (sizeNeedsZip64(entry) ? 2 : 0) + (offsetNeedsZip64(offset) ? 1 : 0);
  return fields == 0 ? 0 : 4 + 8 * fields;
}

std::uint16_t flagsOf(const ZipEntry& entry) {
  // A folder has no descriptor flag: its CRC and sizes are the zeros already in its local header.
  return entry.isFolder ? kFlagUtf8Name : kFlagUtf8Name | kFlagDataDescriptor;
}

std::uint16_t versionNeeded(const ZipEntryLayout& layout) {
  return layout.zip64 ? kVersionNeededZip64 : kVersionNeeded;
}

}  // namespace

ZipEntryLayout zipEntryLayout(const ZipEntry& entry, std::uint64_t offset) {
  ZipEntryLayout layout;
  // Each entry decides ZIP64 for itself, from its own size and offset. That choice fixes the sizes
  // of its headers and its descriptor.
  layout.zip64 = sizeNeedsZip64(entry) || offsetNeedsZip64(offset);
  layout.localHeaderSize =
      zip::kLocalHeaderSize + entry.name.size() + (layout.zip64 ? zip::kLocalZip64ExtraSize : 0);
  if (!entry.isFolder) {
    layout.descriptorSize = layout.zip64 ? zip::kZip64DescriptorSize : zip::kDescriptorSize;
  }
  layout.centralHeaderSize =
      zip::kCentralHeaderSize + entry.name.size() + centralExtraSize(entry, offset);
  // A 5-byte name with 100 bytes of data at offset 0 gives a 35-byte local header and a 16-byte
  // descriptor, so nextOffset is 35 + 100 + 16 = 151.
  layout.nextOffset = offset + layout.localHeaderSize + entry.size + layout.descriptorSize;
  return layout;
}

ZipEndLayout zipEndLayout(const std::vector<ZipEntry>& entries) {
  ZipEndLayout end;
  std::uint64_t offset = 0;
  // Offsets must be computed in list order, since each entry's offset, and so its ZIP64 choice,
  // depends on every entry before it.
  for (const ZipEntry& entry : entries) {
    const ZipEntryLayout layout = zipEntryLayout(entry, offset);
    end.directorySize += layout.centralHeaderSize;
    offset = layout.nextOffset;
  }
  end.entryCount = entries.size();
  end.directoryOffset = offset;
  end.zip64 = end.entryCount >= zip::kMax16 || end.directorySize >= zip::kMax32 ||
              end.directoryOffset >= zip::kMax32;
  // For the single entry above, the directory is 46 + 5 = 51 bytes, so the length is 151 + 51 + 22
  // = 224.
  end.length = end.directoryOffset + end.directorySize +
               (end.zip64 ? zip::kZip64EndSize + zip::kZip64LocatorSize : 0) + zip::kEndSize;
  return end;
}

std::uint64_t zipArchiveLength(const std::vector<ZipEntry>& entries) {
  return zipEndLayout(entries).length;
}

std::size_t writeZipLocalHeader(char* out, const ZipEntry& entry, const ZipEntryLayout& layout) {
  const std::uint32_t dosTime = zipDosDateTime(entry.modified);
  // With the descriptor flag CRC and sizes are 0 here (4.4.4); a folder has
  // no descriptor, and its CRC and sizes really are 0.
  const std::uint64_t sizeField = layout.zip64 ? zip::kMax32 : 0;
  Writer w(out);
  // The 0 after the flags is compression method 0, stored.
  w.u32(kLocalSignature).u16(versionNeeded(layout)).u16(flagsOf(entry)).u16(0);
  // The u32(0) before the sizes is the CRC, which is not known until the data has been sent.
  w.u16(dosTime & 0xFFFF).u16(dosTime >> 16).u32(0).u32(sizeField).u32(sizeField);
  w.u16(entry.name.size()).u16(layout.zip64 ? zip::kLocalZip64ExtraSize : 0).text(entry.name);
  // A local ZIP64 extra field holds both sizes (4.5.3).
  if (layout.zip64) w.u16(kZip64ExtraTag).u16(16).u64(0).u64(0);
  return w.size();
}

std::size_t writeZipDescriptor(char* out, const ZipEntry& entry, const ZipEntryLayout& layout) {
  if (entry.isFolder) return 0;
  Writer w(out);
  w.u32(kDescriptorSignature).u32(entry.crc);
  if (layout.zip64) {
    // The data is stored, so the compressed and uncompressed sizes are the same value, written
    // twice.
    w.u64(entry.size).u64(entry.size);
  } else {
    w.u32(entry.size).u32(entry.size);
  }
  return w.size();
}

std::size_t writeZipCentralHeader(char* out, const ZipEntry& entry, std::uint64_t offset,
                                  const ZipEntryLayout& layout) {
  const std::uint32_t dosTime = zipDosDateTime(entry.modified);
  const std::uint64_t extraSize = centralExtraSize(entry, offset);
  // A folder with mode 040755 (0x41ED) gives attributes 0x41ED0010.
  const std::uint32_t attributes =
      ((entry.mode & 0xFFFF) << 16) | (entry.isFolder ? kDosFolderAttribute : 0);
  Writer w(out);
  w.u32(kCentralSignature).u16(kVersionMadeBy).u16(versionNeeded(layout)).u16(flagsOf(entry));
  w.u16(0).u16(dosTime & 0xFFFF).u16(dosTime >> 16).u32(entry.crc);
  w.u32(clamp32(entry.size)).u32(clamp32(entry.size));
  // The three zeros after the extra length are the comment length, the starting disk and the
  // internal attributes.
  w.u16(entry.name.size()).u16(extraSize).u16(0).u16(0).u16(0).u32(attributes);
  w.u32(clamp32(offset)).text(entry.name);
  if (extraSize > 0) {
    // The extra field's size field excludes its own 4 bytes of tag and size.
    w.u16(kZip64ExtraTag).u16(extraSize - 4);
    // These fields are written in the order that centralExtraSize counts them.
    if (sizeNeedsZip64(entry)) w.u64(entry.size).u64(entry.size);
    if (offsetNeedsZip64(offset)) w.u64(offset);
  }
  return w.size();
}

std::size_t writeZipEnd(char* out, const ZipEndLayout& layout) {
  Writer w(out);
  if (layout.zip64) {
    // The ZIP64 end record starts right after the central directory, and the locator points to it
    // there.
    const std::uint64_t zip64EndOffset = layout.directoryOffset + layout.directorySize;
    // The record's size field counts the bytes after itself (4.3.14.1).
    w.u32(kZip64EndSignature).u64(zip::kZip64EndSize - 12);
    w.u16(kVersionMadeBy).u16(kVersionNeededZip64).u32(0).u32(0);
    w.u64(layout.entryCount).u64(layout.entryCount);
    w.u64(layout.directorySize).u64(layout.directoryOffset);
    // The locator records disk 0 for the ZIP64 end record, its offset, and a total of one disk.
    w.u32(kZip64LocatorSignature).u32(0).u64(zip64EndOffset).u32(1);
  }
  w.u32(kEndSignature).u16(0).u16(0);
  w.u16(clamp16(layout.entryCount)).u16(clamp16(layout.entryCount));
  // The final u16(0) is the comment length.
  w.u32(clamp32(layout.directorySize)).u32(clamp32(layout.directoryOffset)).u16(0);
  return w.size();
}

std::uint32_t zipDosDateTime(std::time_t t) {
  std::tm local{};
  int year = 0;
  // If localtime_r fails, year stays 0 and the time is treated as before 1980.
  if (localtime_r(&t, &local) != nullptr) year = local.tm_year + 1900;
  // Day 1 sits at bit 16 and month 1 at bit 21, with year offset 0 and a time of 0.
  if (year < 1980) return (1u << 16) | (1u << 21);  // 1980-01-01 00:00:00
  if (year > 2107) {
    local = std::tm{};
    local.tm_year = 2107 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    year = 2107;
  }
  // The year is stored as an offset from 1980 in 7 bits (0 to 127, which is why 2107 is the top),
  // the month in 4 bits and the day in 5.
  const std::uint32_t date = ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
  // The hour takes 5 bits, the minute 6 and the seconds halved 5. Second 59 gives 29, which reads
  // back as 58.
  const std::uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) |
                             (std::min(local.tm_sec, 59) / 2);  // a leap second is 59
  return (date << 16) | time;
}

}  // namespace wb
