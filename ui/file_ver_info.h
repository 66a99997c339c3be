// SPDX-License-Identifier: MIT
// TFileVerInfo: the fixed file version and the version strings of a program
// file, read from the version block in its ELF section.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The version information of one file, read once at construction. Numbers
// come from the fixed file version (not the product version); strings from
// the string table of the first translation entry. Anything that cannot be
// read stays 0 or empty. Strings are UTF-8. Plain value object: any thread,
// one thread per instance.
class TFileVerInfo {
 public:
  // Reads the version block of fileName. Never throws for a file that is
  // missing, unreadable, not ELF, corrupt or without a version block.
  explicit TFileVerInfo(const std::string& fileName);
  // Reads a version block already in memory (the section's bytes).
  explicit TFileVerInfo(std::span<const std::uint8_t> block);

  int MajorVersion = 0;
  int MinorVersion = 0;
  int ReleaseNumber = 0;
  int BuildNumber = 0;
  std::string CompanyName;
  std::string ProductName;
  std::string ProductVersion;
  std::string FileVersion;
  std::string FileDescription;
  std::string InternalName;
  std::string OriginalFilename;
  std::string LegalCopyright;
  std::string LegalTrademarks;
  std::string Comments;

 private:
  void readBlock(std::span<const std::uint8_t> block);
};

namespace wb {

// The bytes of the section named sectionName in the ELF file fileName
// (32 or 64 bit, either byte order), or nullopt when the file cannot be
// read, is not ELF, is corrupt, has no such section, the section holds no
// file bytes (SHT_NOBITS) or is larger than maxSize. Every offset is checked
// against the file size.
std::optional<std::vector<std::uint8_t>> readElfSection(const std::string& fileName,
                                                        std::string_view sectionName,
                                                        std::size_t maxSize);

}  // namespace wb
