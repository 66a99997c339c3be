// SPDX-License-Identifier: MIT
// Tests of the version block writer and TFileVerInfo on synthetic ELF files,
// corrupt and truncated ones, and on this test program's own file.
#include "ui/file_ver_info.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/version_block.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// ---- Synthetic ELF files ------------------------------------------------------

struct Section {
  std::string name;
  Bytes bytes;
  // With SHT_NOBITS, build records the size in the header but writes none of these bytes to the
  // file.
  std::uint32_t type = SHT_PROGBITS;
};

enum class Count { InHeader, InSectionZero };  // e_shnum or sh_size of header 0
enum class NameIndex { InHeader, Extended };   // e_shstrndx or SHN_XINDEX

// The defaults give a 64-bit little-endian file with the count and the name table index in the ELF
// header. ElfWriter({}) in the tests uses exactly this shape.
struct ElfShape {
  int elfClass = ELFCLASS64;
  int data = ELFDATA2LSB;
  Count count = Count::InHeader;
  NameIndex nameIndex = NameIndex::InHeader;
};

// Builds a whole ELF image in memory with only a file header and section headers, and no program
// headers. Every integer goes through put, so the byte order follows m_shape.data.
class ElfWriter {
 public:
  explicit ElfWriter(ElfShape shape) : m_shape(shape) {}

  // Layout: ELF header, section bytes, name table, section header table.
  Bytes build(const std::vector<Section>& sections) {
    const bool is64 = m_shape.elfClass == ELFCLASS64;
    const std::size_t ehSize = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    const std::size_t shSize = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // Reserves zeros for the ELF header. Its fields are filled at the end, once the offset of the
    // section header table is known.
    m_out.assign(ehSize, 0);

    // Where each section landed: its offset into m_out, its size, and the offset of its name
    // within names.
    struct Placed {
      std::uint32_t name;
      std::uint32_t type;
      std::uint64_t offset, size;
    };
    std::vector<Placed> placed;
    // Starts with a NUL so that name offset 0 is the empty name of header 0. For sections .text
    // then .data the table is \0.text\0.data\0, and the names sit at 1 and 7.
    std::string names(1, '\0');
    for (const Section& s : sections) {
      const auto nameAt = static_cast<std::uint32_t>(names.size());
      names += s.name + '\0';
      placed.push_back({nameAt, s.type, m_out.size(), s.bytes.size()});
      // NOBITS sections take no file bytes. Their recorded offset is only where they would have
      // started, and the next section shares it.
      if (s.type != SHT_NOBITS) m_out.insert(m_out.end(), s.bytes.begin(), s.bytes.end());
    }
    const auto namesName = static_cast<std::uint32_t>(names.size());
    names += ".shstrtab";
    names += '\0';
    // The name table is placed last, so its header index is count - 1, which strIndex relies on.
    placed.push_back({namesName, SHT_STRTAB, m_out.size(), names.size()});
    m_out.insert(m_out.end(), names.begin(), names.end());
    while (m_out.size() % 8) m_out.push_back(0);

    // The section header table starts after the 8-byte padding and runs to the end of the file.
    const std::uint64_t shoff = m_out.size();
    const std::uint64_t count = placed.size() + 1;  // with the null header
    const std::uint64_t strIndex = count - 1;
    const bool extendedCount = m_shape.count == Count::InSectionZero;
    const bool extendedIndex = m_shape.nameIndex == NameIndex::Extended;
    // Header 0: the null section, carrying the extended count and index.
    putSection(is64, shSize, 0, SHT_NULL, 0, extendedCount ? count : 0,
               extendedIndex ? static_cast<std::uint32_t>(strIndex) : 0);
    // Every real section gets link 0; only header 0 uses sh_link.
    for (const Placed& p : placed) putSection(is64, shSize, p.name, p.type, p.offset, p.size, 0);

    // The identification bytes are single bytes, so they are written directly without put.
    std::memcpy(m_out.data(), ELFMAG, SELFMAG);
    m_out[EI_CLASS] = static_cast<std::uint8_t>(m_shape.elfClass);
    m_out[EI_DATA] = static_cast<std::uint8_t>(m_shape.data);
    m_out[EI_VERSION] = EV_CURRENT;
    // With an e_shnum of 0, a reader must take the count from header 0. The four-section files in
    // ReadElfSection give count 6 (null header, four sections, .shstrtab) and strIndex 5.
    const std::uint64_t shnum = extendedCount ? 0 : count;
    const std::uint64_t shstrndx = extendedIndex ? SHN_XINDEX : strIndex;
    // Header fields not written here, such as e_machine, e_version and e_phoff, stay zero.
    if (is64) {
      put(offsetof(Elf64_Ehdr, e_type), 2, ET_EXEC);
      put(offsetof(Elf64_Ehdr, e_shoff), 8, shoff);
      put(offsetof(Elf64_Ehdr, e_ehsize), 2, ehSize);
      put(offsetof(Elf64_Ehdr, e_shentsize), 2, shSize);
      put(offsetof(Elf64_Ehdr, e_shnum), 2, shnum);
      put(offsetof(Elf64_Ehdr, e_shstrndx), 2, shstrndx);
    } else {
      put(offsetof(Elf32_Ehdr, e_type), 2, ET_EXEC);
      // The 32-bit header stores e_shoff in 4 bytes, so put keeps only the low 32 bits of shoff.
      put(offsetof(Elf32_Ehdr, e_shoff), 4, shoff);
      put(offsetof(Elf32_Ehdr, e_ehsize), 2, ehSize);
      put(offsetof(Elf32_Ehdr, e_shentsize), 2, shSize);
      put(offsetof(Elf32_Ehdr, e_shnum), 2, shnum);
      put(offsetof(Elf32_Ehdr, e_shstrndx), 2, shstrndx);
    }
    return m_out;
  }

 private:
  // Writes the low `width` bytes of v into bytes of m_out that already exist at `at`. It writes
  // the least significant byte first for ELFDATA2LSB and the most significant first otherwise:
  // width 2 and v 0x1234 give 34 12 or 12 34. It never grows m_out.
  void put(std::size_t at, int width, std::uint64_t v) {
    for (int i = 0; i < width; ++i) {
      const int shift = m_shape.data == ELFDATA2LSB ? 8 * i : 8 * (width - 1 - i);
      m_out[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
  }

  // Appends one zeroed header of shSize bytes and fills in name, type, offset, size and link;
  // flags, address, alignment and entry size stay zero. The 32-bit layout writes offset and size
  // in 4 bytes each.
  void putSection(bool is64, std::size_t shSize, std::uint32_t name, std::uint32_t type,
                  std::uint64_t offset, std::uint64_t size, std::uint32_t link) {
    const std::size_t at = m_out.size();
    m_out.resize(at + shSize, 0);
    if (is64) {
      put(at + offsetof(Elf64_Shdr, sh_name), 4, name);
      put(at + offsetof(Elf64_Shdr, sh_type), 4, type);
      put(at + offsetof(Elf64_Shdr, sh_offset), 8, offset);
      put(at + offsetof(Elf64_Shdr, sh_size), 8, size);
      put(at + offsetof(Elf64_Shdr, sh_link), 4, link);
    } else {
      put(at + offsetof(Elf32_Shdr, sh_name), 4, name);
      put(at + offsetof(Elf32_Shdr, sh_type), 4, type);
      put(at + offsetof(Elf32_Shdr, sh_offset), 4, offset);
      put(at + offsetof(Elf32_Shdr, sh_size), 4, size);
      put(at + offsetof(Elf32_Shdr, sh_link), 4, link);
    }
  }

  ElfShape m_shape;
  Bytes m_out;
};

// Makes a fresh directory under the system temp path and deletes it, with everything inside, on
// destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "file_ver_info_XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it is given the string's own
    // writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() { fs::remove_all(m_path); }

  // Writing the same name again replaces the file. The ofstream is a temporary, so it is flushed
  // and closed at the end of the statement, before the path is returned and read.
  std::string write(const std::string& name, const Bytes& bytes) const {
    const fs::path p = m_path / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path path() const { return m_path; }

 private:
  fs::path m_path;
};

// ---- Version blocks -------------------------------------------------------------

constexpr wb::VersionString kStrings[] = {
    {u"CompanyName", u"示例软件"},
    {u"ProductName", u"HTTP 服务器"},
    {u"ProductVersion", u"9.9.9.9"},
    {u"FileVersion", u"1.0.5.1650"},
    {u"FileDescription", u"HTTP 服务器"},
    {u"InternalName", u"httpserver"},
    {u"OriginalFilename", u"httpserver"},
    {u"LegalCopyright", u"© 2024 Example"},
    {u"LegalTrademarks", u"\U0001F310 marks"},
    {u"Comments", u"a \"quoted\" back\\slash"},
};

wb::VersionBlockContent sampleSpec() {
  wb::VersionBlockContent content;
  content.fileVersion = {1, 0, 5, 1650};
  content.productVersion = {9, 9, 9, 9};
  content.translation = {0x0804, 0x03A8};
  content.stringTable = content.translation;
  content.strings = kStrings;
  return content;
}

// The state expected whenever no usable block is read: all four numbers zero and all ten strings
// empty.
void expectNoVersion(const TFileVerInfo& v) {
  EXPECT_EQ(v.MajorVersion, 0);
  EXPECT_EQ(v.MinorVersion, 0);
  EXPECT_EQ(v.ReleaseNumber, 0);
  EXPECT_EQ(v.BuildNumber, 0);
  for (const std::string* s :
       {&v.CompanyName, &v.ProductName, &v.ProductVersion, &v.FileVersion, &v.FileDescription,
        &v.InternalName, &v.OriginalFilename, &v.LegalCopyright, &v.LegalTrademarks, &v.Comments})
    EXPECT_EQ(*s, "");
}

void expectSample(const TFileVerInfo& v) {
  EXPECT_EQ(v.MajorVersion, 1);
  EXPECT_EQ(v.MinorVersion, 0);
  EXPECT_EQ(v.ReleaseNumber, 5);
  EXPECT_EQ(v.BuildNumber, 1650);
  EXPECT_EQ(v.CompanyName, "示例软件");
  EXPECT_EQ(v.ProductName, "HTTP 服务器");
  EXPECT_EQ(v.ProductVersion, "9.9.9.9");
  EXPECT_EQ(v.FileVersion, "1.0.5.1650");
  EXPECT_EQ(v.FileDescription, "HTTP 服务器");
  EXPECT_EQ(v.InternalName, "httpserver");
  EXPECT_EQ(v.OriginalFilename, "httpserver");
  EXPECT_EQ(v.LegalCopyright, "© 2024 Example");
  EXPECT_EQ(v.LegalTrademarks, "\U0001F310 marks");
  EXPECT_EQ(v.Comments, "a \"quoted\" back\\slash");
}

// Little-endian reads without bounds checks; callers keep at + 1, or at + 3 for le32, inside the
// block.
std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return le16(b, at) | (std::uint32_t{le16(b, at + 2)} << 16);
}

TEST(VersionBlock, HasTheStandardLayout) {
  const Bytes block = wb::buildVersionBlock(sampleSpec());
  EXPECT_EQ(le16(block, 0), block.size());  // root length covers everything
  EXPECT_EQ(le16(block, 2), 52);            // fixed info size
  EXPECT_EQ(le16(block, 4), 0);             // binary value
  std::u16string key;
  // Reads UTF-16 units from offset 6 up to the terminating zero unit.
  for (std::size_t at = 6; le16(block, at) != 0; at += 2)
    key += static_cast<char16_t>(le16(block, at));
  EXPECT_EQ(key, u"VS_VERSION_INFO");
  // 6 header bytes + 16 key units = 38, padded to 40.
  EXPECT_EQ(le32(block, 40), 0xFEEF04BDu);
  // The words at 48 and 52 hold the file version, with the higher part in the upper half: release
  // 5 and build 1650 (0x672) give 0x00050672.
  EXPECT_EQ(le32(block, 48), 0x00010000u);  // 1.0
  EXPECT_EQ(le32(block, 52), 0x00050672u);  // 5.1650
  EXPECT_EQ(le32(block, 56), 0x00090009u);  // product 9.9
  // The string table key names the language and code page in lower-case hex.
  const std::u16string_view tableKey = u"080403a8";
  const std::string raw(block.begin(), block.end());
  std::string keyBytes;
  // The key is ASCII, so each UTF-16LE unit is its character followed by a zero byte. Searching
  // the raw bytes for that pattern finds the key wherever it sits.
  for (char16_t c : tableKey) keyBytes += {static_cast<char>(c), '\0'};
  EXPECT_NE(raw.find(keyBytes), std::string::npos);
}

TEST(VersionBlock, IsAConstantExpression) {
  static constexpr wb::VersionString strings[] = {{u"FileDescription", u"x"}};
  static constexpr wb::VersionBlockContent content{.fileVersion = {2, 3, 4, 5},
                                                   .productVersion = {},
                                                   .translation = {0x0409, 0x04B0},
                                                   .stringTable = {0x0409, 0x04B0},
                                                   .strings = strings};
  // versionBlockSize runs at compile time and fixes the array length, so the whole block is built
  // during constant evaluation.
  static constexpr auto block = wb::makeVersionBlock<wb::versionBlockSize(content)>(content);
  const TFileVerInfo info(std::span<const std::uint8_t>(block.data(), block.size()));
  EXPECT_EQ(info.MajorVersion, 2);
  EXPECT_EQ(info.BuildNumber, 5);
  EXPECT_EQ(info.FileDescription, "x");
}

TEST(FileVerInfoBlock, NumbersComeFromTheFileVersionNotTheProductVersion) {
  expectSample(TFileVerInfo(wb::buildVersionBlock(sampleSpec())));
}

TEST(FileVerInfoBlock, StringTableInAnotherLanguageGivesEmptyStrings) {
  auto content = sampleSpec();
  // Only the table key changes. The translation still names the sample's pair, so no table
  // matches, while the fixed numbers are read as before.
  content.stringTable = {0x0409, 0x04B0};
  const TFileVerInfo v(wb::buildVersionBlock(content));
  EXPECT_EQ(v.MajorVersion, 1);
  EXPECT_EQ(v.BuildNumber, 1650);
  EXPECT_EQ(v.FileDescription, "");
  EXPECT_EQ(v.CompanyName, "");
}

TEST(FileVerInfoBlock, UpperCaseTableKeyAndKeysMatchIgnoringCase) {
  // Resource compilers differ in the case of the hex digits.
  auto content = sampleSpec();
  content.translation = {0x0804, 0x04B0};
  content.stringTable = content.translation;
  Bytes block = wb::buildVersionBlock(content);
  // Scans every even offset for the eight-unit key 080404b0 and turns its seventh unit, the 'b',
  // into 'B'. Only the low byte changes, since the high byte of an ASCII unit is zero.
  for (std::size_t at = 0; at + 16 <= block.size(); at += 2) {
    std::u16string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char16_t>(le16(block, at + 2 * i));
    if (s == u"080404b0") block[at + 2 * 6] = 'B';
  }
  EXPECT_EQ(TFileVerInfo(block).FileDescription, "HTTP 服务器");
}

TEST(FileVerInfoBlock, MissingKeysStayEmpty) {
  const wb::VersionString only[] = {{u"ProductName", u"p"}};
  auto content = sampleSpec();
  // Only ProductName is present; the other nine keys are absent from the table.
  content.strings = only;
  const TFileVerInfo v(wb::buildVersionBlock(content));
  EXPECT_EQ(v.ProductName, "p");
  EXPECT_EQ(v.CompanyName, "");
  EXPECT_EQ(v.Comments, "");
  // The fixed numbers do not depend on the string table.
  EXPECT_EQ(v.ReleaseNumber, 5);
}

TEST(FileVerInfoBlock, NotAVersionBlock) {
  struct Row {
    const char* label;
    Bytes bytes;
  };
  Bytes wrongRoot = wb::buildVersionBlock(sampleSpec());
  // Offset 6 is the low byte of the first key unit, so the root key no longer reads
  // VS_VERSION_INFO.
  wrongRoot[6] = 'X';  // first key character
  Bytes badSignature = wb::buildVersionBlock(sampleSpec());
  // Flips the low byte of the fixed-info signature at offset 40.
  badSignature[40] ^= 0xFF;
  // The 200 zero bytes start with a root length of 0.
  const Row rows[] = {
      {"empty", {}},
      {"zeros", Bytes(200, 0)},
      {"wrong root key", wrongRoot},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    expectNoVersion(TFileVerInfo(row.bytes));
  }
  // A bad fixed-info signature loses only the numbers.
  const TFileVerInfo v(badSignature);
  EXPECT_EQ(v.MajorVersion, 0);
  EXPECT_EQ(v.BuildNumber, 0);
  EXPECT_EQ(v.FileDescription, "HTTP 服务器");
}

TEST(FileVerInfoBlock, EveryTruncationIsSafe) {
  // Cutting the block anywhere must neither read past it nor invent values;
  // the root length no longer fits, so nothing is read.
  const Bytes full = wb::buildVersionBlock(sampleSpec());
  // Each prefix length from 0 up to one byte short of the full size.
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    expectNoVersion(TFileVerInfo(std::span<const std::uint8_t>(full.data(), n)));
  }
}

TEST(FileVerInfoBlock, CorruptLengthsInsideTheBlockAreSafe) {
  // Damage each 16-bit word in turn: any result is allowed except a crash or
  // a read outside the block (caught by the sanitizer build).
  const Bytes full = wb::buildVersionBlock(sampleSpec());
  // Each even offset in turn gets 0, 5 and 0xFFFF: a zero length, one shorter than a 6-byte
  // header, and one past the block's end. That makes three parses per word.
  for (std::size_t at = 0; at + 1 < full.size(); at += 2) {
    for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{5}, std::uint16_t{0xFFFF}}) {
      Bytes b = full;
      b[at] = static_cast<std::uint8_t>(v);
      b[at + 1] = static_cast<std::uint8_t>(v >> 8);
      const TFileVerInfo info(b);
      EXPECT_LE(info.FileDescription.size(), full.size());
    }
  }
}

// ---- ELF files ---------------------------------------------------------------------

TEST(ReadElfSection, FindsTheSectionInEveryShape) {
  struct Row {
    const char* label;
    ElfShape shape;
  };
  // Covers both classes, both byte orders and each extended form; the last row combines both
  // extended forms in a 32-bit big-endian file.
  const Row rows[] = {
      {"64-bit little endian", {ELFCLASS64, ELFDATA2LSB}},
      {"64-bit big endian", {ELFCLASS64, ELFDATA2MSB}},
      {"32-bit little endian", {ELFCLASS32, ELFDATA2LSB}},
      {"32-bit big endian", {ELFCLASS32, ELFDATA2MSB}},
      {"count in section 0", {ELFCLASS64, ELFDATA2LSB, Count::InSectionZero}},
      {"name index in section 0", {ELFCLASS64, ELFDATA2LSB, Count::InHeader, NameIndex::Extended}},
      {"both extended, 32-bit",
       {ELFCLASS32, ELFDATA2MSB, Count::InSectionZero, NameIndex::Extended}},
  };
  const TempDir dir;
  const Bytes block = wb::buildVersionBlock(sampleSpec());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The version section is third of four, behind a section whose name starts with the same text,
    // so a match on the prefix alone would pick the wrong one.
    const std::string file =
        dir.write("f", ElfWriter(row.shape).build({
                           {".text", Bytes(37, 0x90)},
                           {".wb_version_info_x", Bytes(3, 1)},  // a longer name sharing the prefix
                           {WB_VERSION_SECTION, block},
                           {".data", Bytes(5, 2)},
                       }));
    // A limit of 1 << 16 is 65536 bytes, above any block whose size fits the 16-bit root length.
    const auto found = wb::readElfSection(file, WB_VERSION_SECTION, 1 << 16);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, block);
    // Reading by path goes through the same section and gives the sample values.
    expectSample(TFileVerInfo(file));
  }
}

TEST(ReadElfSection, FileWithoutTheSectionGivesZeros) {
  const TempDir dir;
  // An empty shape is the default 64-bit little-endian file.
  const std::string noSection = dir.write("plain", ElfWriter({}).build({{".text", Bytes(10, 0)}}));
  const std::string nobits =
      dir.write("nobits", ElfWriter({}).build({{WB_VERSION_SECTION, Bytes(64, 0), SHT_NOBITS}}));
  // Five bytes of text are shorter than any ELF header.
  const std::string text = dir.write("text", Bytes{'h', 'e', 'l', 'l', 'o'});
  mkfifo((dir.path() / "fifo").c_str(), 0600);  // must not block
  // The cases also cover a directory, a FIFO, a path that does not exist and the empty string.
  for (const std::string& file :
       {noSection, nobits, text, dir.path().string(), (dir.path() / "fifo").string(),
        (dir.path() / "missing").string(), std::string()}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(wb::readElfSection(file, WB_VERSION_SECTION, 1 << 16).has_value());
    expectNoVersion(TFileVerInfo(file));
  }
}

TEST(ReadElfSection, SectionLargerThanTheLimitIsIgnored) {
  const TempDir dir;
  // Besides the null header, the file has only .big and .shstrtab, and .big is exactly 100 bytes.
  const std::string file = dir.write("big", ElfWriter({}).build({{".big", Bytes(100, 7)}}));
  // The limit is inclusive: 100 bytes are refused at 99 and returned at 100.
  EXPECT_FALSE(wb::readElfSection(file, ".big", 99).has_value());
  EXPECT_EQ(wb::readElfSection(file, ".big", 100).value_or(Bytes{}).size(), 100u);
}

TEST(ReadElfSection, EveryTruncationIsSafe) {
  const TempDir dir;
  const Bytes block = wb::buildVersionBlock(sampleSpec());
  for (int elfClass : {ELFCLASS32, ELFCLASS64}) {
    const Bytes full = ElfWriter({elfClass, ELFDATA2LSB}).build({{WB_VERSION_SECTION, block}});
    const std::string file = dir.write("cut", full);
    // Counts down from full.size() - 1 to 0, so each truncate only shrinks the file; growing it
    // would pad it with zeros instead.
    for (std::size_t n = full.size(); n-- > 0;) {
      SCOPED_TRACE(n);
      ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(n)), 0);
      // The section header table sits at the end, so no prefix is whole.
      EXPECT_FALSE(wb::readElfSection(file, WB_VERSION_SECTION, 1 << 16).has_value());
    }
  }
}

TEST(ReadElfSection, CorruptHeadersAreRejected) {
  const Bytes block = wb::buildVersionBlock(sampleSpec());
  const Bytes good = ElfWriter({}).build({{WB_VERSION_SECTION, block}});
  // Reading only the low four bytes of the 8-byte e_shoff works because the file is small and
  // little-endian.
  const std::uint64_t shoff = le32(good, offsetof(Elf64_Ehdr, e_shoff));
  // The version block is the only real section, so its header is the first one after the null
  // header.
  const std::size_t sh1 = shoff + sizeof(Elf64_Shdr);  // the version section's header
  // Patches a copy of good, least significant byte first, to match the default little-endian
  // shape.
  auto patch = [&](std::size_t at, int width, std::uint64_t v) {
    Bytes b = good;
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  struct Row {
    const char* label;
    Bytes bytes;
  };
  Bytes badMagic = good;
  // Byte 1 is the second magic byte.
  badMagic[1] = 'F';
  Bytes badClass = good;
  badClass[EI_CLASS] = 7;
  Bytes badData = good;
  badData[EI_DATA] = 0;
  // good has three headers (null, version, .shstrtab), so name index 9 is out of range. An e_shnum
  // of 0 asks for the count from header 0, whose size is 0. An offset of size - 4 leaves only 4 of
  // the block's bytes in the file.
  const Row rows[] = {
      {"bad magic", badMagic},
      {"bad class", badClass},
      {"bad byte order", badData},
      {"no section table", patch(offsetof(Elf64_Ehdr, e_shoff), 8, 0)},
      {"section table past the end", patch(offsetof(Elf64_Ehdr, e_shoff), 8, good.size())},
      {"section table offset overflows", patch(offsetof(Elf64_Ehdr, e_shoff), 8, ~0ull - 10)},
      {"entry size too small", patch(offsetof(Elf64_Ehdr, e_shentsize), 2, 8)},
      {"name table index out of range", patch(offsetof(Elf64_Ehdr, e_shstrndx), 2, 9)},
      {"name table index undefined", patch(offsetof(Elf64_Ehdr, e_shstrndx), 2, SHN_UNDEF)},
      {"extended count missing", patch(offsetof(Elf64_Ehdr, e_shnum), 2, 0)},
      {"section bytes past the end",
       patch(sh1 + offsetof(Elf64_Shdr, sh_offset), 8, good.size() - 4)},
      {"section offset overflows", patch(sh1 + offsetof(Elf64_Shdr, sh_offset), 8, ~0ull)},
      {"section size overflows", patch(sh1 + offsetof(Elf64_Shdr, sh_size), 8, ~0ull)},
      {"name offset past the name table",
       patch(sh1 + offsetof(Elf64_Shdr, sh_name), 4, 0xFFFFFFF0)},
  };
  const TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(
        wb::readElfSection(dir.write("bad", row.bytes), WB_VERSION_SECTION, 1 << 16).has_value());
  }
  // The unpatched file reads, so each row fails for its own reason.
  EXPECT_TRUE(wb::readElfSection(dir.write("good", good), WB_VERSION_SECTION, 1 << 16).has_value());
}

// This program links a generated version block (see tests/ui/CMakeLists.txt)
// and is linked with --gc-sections and then read from its file.
TEST(FileVerInfoProgram, ReadsTheBuildsOwnBlock) {
  // /proc/self/exe names the running executable on Linux. The expected strings are the fixture's
  // own, not the sample's.
  const TFileVerInfo v("/proc/self/exe");
  EXPECT_EQ(v.MajorVersion, 1);
  EXPECT_EQ(v.MinorVersion, 0);
  EXPECT_EQ(v.ReleaseNumber, 5);
  EXPECT_EQ(v.BuildNumber, 1650);
  EXPECT_EQ(v.ProductVersion, "9.9.9.9");
  EXPECT_EQ(v.FileDescription, "HTTP 服务器 \"fixture\"");
  EXPECT_EQ(v.CompanyName, "示例 \\ 公司");
}

}  // namespace
