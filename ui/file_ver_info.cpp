// SPDX-License-Identifier: MIT
// Reads the version block from a program file's ELF section and takes the
// fixed file version and the version strings out of it.
#include "ui/file_ver_info.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include <elf.h>
#include <sys/stat.h>

#include "ui/version_block.h"

namespace {

// ---- ELF section lookup ----------------------------------------------------

// A file read at offsets. The window framework sees no descriptor owner of
// the layers below, so the file is a stdio stream.
class ReadOnlyFile {
 public:
  // stat runs before fopen, and the size comes from stat. If fopen fails, m_file stays null and
  // isOpen reports false.
  explicit ReadOnlyFile(const std::string& name) {
    // Only a regular file is opened at all: opening a FIFO would wait for a
    // writer.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    m_file.reset(std::fopen(name.c_str(), "rbe"));  // "e": closed on exec
    m_size = static_cast<std::uint64_t>(st.st_size);
  }

  bool isOpen() const { return m_file != nullptr; }

  // Reads exactly len bytes at offset, false when they lie outside the file.
  bool read(std::uint64_t offset, std::size_t len, void* dst) const {
    // The bound is written as len > m_size - offset so offset + len cannot overflow. Size 100,
    // offset 90, len 20: 20 > 10, refused.
    if (offset > m_size || len > m_size - offset) return false;
    // A zero-length read inside the file succeeds without touching the stream.
    if (len == 0) return true;
    return ::fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(dst, 1, len, m_file.get()) == len;
  }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> m_file;
  std::uint64_t m_size = 0;
};

// Bytes are reversed only when the file's byte order differs from the host's; one-byte fields pass
// through unchanged.
template <typename T>
T fromFileOrder(T v, bool swap) {
  if constexpr (sizeof(T) == 1) {
    return v;
  } else {
    if (!swap) return v;
    T out{};
    auto* src = reinterpret_cast<const unsigned char*>(&v);
    auto* dst = reinterpret_cast<unsigned char*>(&out);
    for (std::size_t i = 0; i < sizeof(T); ++i) dst[i] = src[sizeof(T) - 1 - i];
    return out;
  }
}

// Holds the few fields needed, already in host order, so the search works the same for 32- and
// 64-bit files.
struct SectionHeader {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

// Reads the ELF header, finds the section-name table, then walks the section headers for the first
// one whose name is wanted. It returns nullopt on any unreadable header, a missing name table, or
// a match that is NOBITS or larger than maxSize.
template <typename Ehdr, typename Shdr>
std::optional<std::vector<std::uint8_t>> findSection(const ReadOnlyFile& file, bool swap,
                                                     std::string_view wanted, std::size_t maxSize) {
  Ehdr eh{};
  if (!file.read(0, sizeof eh, &eh)) return std::nullopt;
  const std::uint64_t shoff = fromFileOrder(eh.e_shoff, swap);
  const std::uint16_t shentsize = fromFileOrder(eh.e_shentsize, swap);
  if (shoff == 0) return std::nullopt;  // no section header table
  // Entries smaller than the struct would make the header reads overlap, so such a file is
  // refused.
  if (shentsize < sizeof(Shdr)) return std::nullopt;

  auto header = [&](std::uint64_t index) -> std::optional<SectionHeader> {
    Shdr sh{};
    // The guard keeps shoff + index * shentsize within 64 bits.
    if (index > (UINT64_MAX - shoff) / shentsize) return std::nullopt;
    if (!file.read(shoff + index * shentsize, sizeof sh, &sh)) return std::nullopt;
    SectionHeader out;
    out.name = fromFileOrder(sh.sh_name, swap);
    out.type = fromFileOrder(sh.sh_type, swap);
    out.offset = fromFileOrder(sh.sh_offset, swap);
    out.size = fromFileOrder(sh.sh_size, swap);
    out.link = fromFileOrder(sh.sh_link, swap);
    return out;
  };

  // With 0xff00 sections or more, the real count and the name table index
  // live in section header 0 (sh_size, sh_link).
  std::uint64_t count = fromFileOrder(eh.e_shnum, swap);
  std::uint64_t strIndex = fromFileOrder(eh.e_shstrndx, swap);
  // A count of 0 or a name index of SHN_XINDEX sends the lookup to section header 0.
  if (count == 0 || strIndex == SHN_XINDEX) {
    const auto first = header(0);
    if (!first) return std::nullopt;
    if (count == 0) count = first->size;
    if (strIndex == SHN_XINDEX) strIndex = first->link;
  }
  // SHN_UNDEF means the file has no name table, and an index past the count points at no header.
  if (strIndex == SHN_UNDEF || strIndex >= count) return std::nullopt;
  const auto names = header(strIndex);
  if (!names || names->type == SHT_NOBITS) return std::nullopt;

  // Compare the name with its terminator so ".abc" does not match ".abcd".
  std::vector<char> name(wanted.size() + 1);
  // Index 0 is the null section, so the search starts at 1.
  for (std::uint64_t i = 1; i < count; ++i) {
    const auto sh = header(i);
    if (!sh) return std::nullopt;
    // The name offset must lie inside the name table, with room for the name plus its terminator.
    if (sh->name >= names->size || name.size() > names->size - sh->name) continue;
    if (!file.read(names->offset + sh->name, name.size(), name.data())) continue;
    if (name.back() != '\0' || std::string_view(name.data(), wanted.size()) != wanted) continue;
    // The first section with the name decides the result: an empty or too large one ends the
    // search, with no later section tried.
    if (sh->type == SHT_NOBITS || sh->size > maxSize) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sh->size));
    if (!file.read(sh->offset, bytes.size(), bytes.data())) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

// ---- Version block parsing ---------------------------------------------------

using Bytes = std::span<const std::uint8_t>;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

// Little-endian whatever the host; callers keep at + 1 inside b.
std::uint16_t load16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t load32(Bytes b, std::size_t at) {
  return std::uint32_t{load16(b, at)} | (std::uint32_t{load16(b, at + 2)} << 16);
}

// A node is a 16-bit total length, a 16-bit value length and a 16-bit type, then a zero-terminated
// UTF-16 key, padding to 4, the value, padding to 4, and the children.
struct Node {
  std::size_t end = 0;  // exclusive, without trailing padding
  std::u16string key;
  std::uint16_t type = 0;
  Bytes value;               // clipped to the node
  std::size_t children = 0;  // offset of the first child
};

// The node at pos, which must lie within [pos, limit).
std::optional<Node> parseNode(Bytes b, std::size_t pos, std::size_t limit) {
  // At least the six header bytes must lie inside the limit.
  if (limit > b.size() || pos > limit || limit - pos < 6) return std::nullopt;
  const std::size_t length = load16(b, pos);
  // The length must cover the header and stay within the limit, so a child can never run past its
  // parent.
  if (length < 6 || length > limit - pos) return std::nullopt;
  Node node;
  node.end = pos + length;
  const std::size_t valueLength = load16(b, pos + 2);
  node.type = load16(b, pos + 4);
  std::size_t at = pos + 6;
  // The key is read one UTF-16 unit at a time until a zero unit; reaching the node's end first
  // rejects the node.
  for (;; at += 2) {
    if (at + 2 > node.end) return std::nullopt;  // unterminated key
    const char16_t c = load16(b, at);
    if (c == 0) break;
    node.key.push_back(c);
  }
  // Example: a three-unit key at pos 0 ends with its terminator at 12, so the value starts at
  // align4(14) = 16, clipped to the node's end.
  const std::size_t valueStart = std::min(align4(at + 2), node.end);
  // Some writers count text values in bytes instead of UTF-16 units: clip
  // to the node rather than reject.
  const std::size_t valueBytes =
      std::min(valueLength * (node.type == 1 ? 2 : 1), node.end - valueStart);
  node.value = b.subspan(valueStart, valueBytes);
  // Children start after the value, padded to 4 and clipped to the node's end.
  node.children = std::min(align4(valueStart + valueBytes), node.end);
  return node;
}

// Only A–Z are folded; other units compare exactly.
char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool keyEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// Siblings are walked at 4-byte steps. A malformed sibling ends the search with nullopt rather
// than being skipped.
std::optional<Node> findChild(Bytes b, const Node& parent, std::u16string_view key) {
  for (std::size_t pos = parent.children; pos < parent.end;) {
    const auto child = parseNode(b, pos, parent.end);
    if (!child) return std::nullopt;
    if (keyEquals(child->key, key)) return child;
    pos = align4(child->end);
  }
  return std::nullopt;
}

// Follows a path of keys from the root node, as in "StringFileInfo\...".
std::optional<Node> query(Bytes b, const Node& root,
                          std::initializer_list<std::u16string_view> path) {
  // Stops at the first key not found and returns nullopt. An empty path returns the root itself.
  std::optional<Node> node = root;
  for (std::u16string_view key : path) {
    node = findChild(b, *node, key);
    if (!node) break;
  }
  return node;
}

// Encodes one code point as 1 to 4 UTF-8 bytes, by range. textValue passes values up to 0x10FFFF
// and no surrogates.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The zero-terminated UTF-16LE text at the start of value, as UTF-8; a lone
// surrogate becomes U+FFFD.
std::string textValue(Bytes value) {
  std::string out;
  // An odd trailing byte is ignored, and the text ends at the first zero unit or the value's end.
  const std::size_t units = value.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t c = load16(value, 2 * i);
    if (c == 0) break;
    // A high surrogate is paired only when another unit follows. Example: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const char32_t low = load16(value, 2 * i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high surrogate without a low one, or a stray low one, becomes U+FFFD.
    appendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

}  // namespace

namespace wb {

// Checks the ELF magic, byte order and class before the section search. Any other data encoding or
// class gives nullopt.
std::optional<std::vector<std::uint8_t>> readElfSection(const std::string& fileName,
                                                        std::string_view sectionName,
                                                        std::size_t maxSize) {
  const ReadOnlyFile file(fileName);
  if (!file.isOpen()) return std::nullopt;
  unsigned char ident[EI_NIDENT];
  if (!file.read(0, sizeof ident, ident)) return std::nullopt;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  bool swap = false;
  switch (ident[EI_DATA]) {
    // swap is set when the file's byte order differs from the host's.
    case ELFDATA2LSB: swap = std::endian::native != std::endian::little; break;
    case ELFDATA2MSB: swap = std::endian::native != std::endian::big; break;
    default: return std::nullopt;
  }
  switch (ident[EI_CLASS]) {
    case ELFCLASS32: return findSection<Elf32_Ehdr, Elf32_Shdr>(file, swap, sectionName, maxSize);
    case ELFCLASS64: return findSection<Elf64_Ehdr, Elf64_Shdr>(file, swap, sectionName, maxSize);
    default: return std::nullopt;
  }
}

}  // namespace wb

// When the file or section is missing, every field keeps its default value.
TFileVerInfo::TFileVerInfo(const std::string& fileName) {
  const auto block = wb::readElfSection(fileName, WB_VERSION_SECTION, wb::kMaxVersionBlockSize);
  if (block) readBlock(*block);
}

TFileVerInfo::TFileVerInfo(std::span<const std::uint8_t> block) { readBlock(block); }

// Nothing is read unless the root node parses and its key equals kVersionRootKey. The fixed
// version and the string table are read independently, so one may be present without the other.
void TFileVerInfo::readBlock(std::span<const std::uint8_t> block) {
  const auto root = parseNode(block, 0, block.size());
  if (!root || root->key != wb::kVersionRootKey) return;

  if (root->type == 0 && root->value.size() >= wb::kFixedInfoSize &&
      load32(root->value, 0) == wb::kFixedInfoSignature) {
    // Each 32-bit word holds two 16-bit parts, high first: ms 0x00010000 gives 1.0, and ls
    // 0x00050672 gives release 5, build 1650.
    const std::uint32_t ms = load32(root->value, 8);
    const std::uint32_t ls = load32(root->value, 12);
    MajorVersion = static_cast<int>(ms >> 16);
    MinorVersion = static_cast<int>(ms & 0xFFFF);
    ReleaseNumber = static_cast<int>(ls >> 16);
    BuildNumber = static_cast<int>(ls & 0xFFFF);
  }

  const auto translation = query(block, *root, {u"VarFileInfo", u"Translation"});
  // The first translation entry's first four bytes hold two 16-bit values, read in order.
  if (!translation || translation->value.size() < 4) return;
  // The first value goes in the high half. Example: 0x1234 and 0x00AB give 0x123400AB.
  const std::uint32_t id =
      (std::uint32_t{load16(translation->value, 0)} << 16) | load16(translation->value, 2);
  std::u16string tableKey;
  // Eight lowercase hex digits, high nibble first, give "123400ab" for that id. The key comparison
  // ignores ASCII case, so an uppercase table name also matches.
  for (int shift = 28; shift >= 0; shift -= 4) tableKey += u"0123456789abcdef"[(id >> shift) & 0xF];

  // Only the string table named by the first translation entry is read.
  const auto table = query(block, *root, {u"StringFileInfo", tableKey});
  if (!table) return;
  // One table of fields and keys keeps the two in step.
  const std::pair<std::string TFileVerInfo::*, std::u16string_view> fields[] = {
      {&TFileVerInfo::CompanyName, u"CompanyName"},
      {&TFileVerInfo::ProductName, u"ProductName"},
      {&TFileVerInfo::ProductVersion, u"ProductVersion"},
      {&TFileVerInfo::FileVersion, u"FileVersion"},
      {&TFileVerInfo::FileDescription, u"FileDescription"},
      {&TFileVerInfo::InternalName, u"InternalName"},
      {&TFileVerInfo::OriginalFilename, u"OriginalFilename"},
      {&TFileVerInfo::LegalCopyright, u"LegalCopyright"},
      {&TFileVerInfo::LegalTrademarks, u"LegalTrademarks"},
      {&TFileVerInfo::Comments, u"Comments"},
  };
  // A key missing from the table leaves that field as it was.
  for (const auto& [field, key] : fields) {
    const auto node = findChild(block, *table, key);
    if (node) this->*field = textValue(node->value);
  }
}
