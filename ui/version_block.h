// SPDX-License-Identifier: MIT
// The version block layout (fixed file version, translation table, string
// table) and a constexpr writer, so the build can bake the block into a
// program section at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

// The ELF section that carries a program's version block. A macro because
// the section attribute takes a string literal.
#define WB_VERSION_SECTION ".wb_version_info"

namespace wb {

// Block layout: every node is wLength, wValueLength, wType (16-bit little
// endian), a zero-terminated UTF-16LE key, padding to 4 bytes, the value,
// padding to 4 bytes, then the child nodes, each starting on a 4-byte
// boundary. wLength excludes the padding after the node. wType 1 marks a
// text value whose wValueLength counts UTF-16 units, 0 a binary value
// counted in bytes.
inline constexpr std::u16string_view kVersionRootKey = u"VS_VERSION_INFO";
inline constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
inline constexpr std::size_t kFixedInfoSize = 52;  // thirteen 32-bit words
inline constexpr std::size_t kMaxVersionBlockSize = 0xFFFF;

struct VersionString {
  std::u16string_view key;
  std::u16string_view value;
};

struct VersionTranslation {
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
};

struct VersionBlockContent {
  std::array<std::uint16_t, 4> fileVersion{};
  std::array<std::uint16_t, 4> productVersion{};
  VersionTranslation translation;  // the one entry of the translation table
  VersionTranslation stringTable;  // names the string table (normally equal)
  std::span<const VersionString> strings;
};

// Writes the block of a VersionBlockContent; with a null output it only counts.
class VersionBlockWriter {
 public:
  constexpr explicit VersionBlockWriter(std::uint8_t* out) : m_out(out) {}

  // Writes the whole block; throws std::length_error when a node would not
  // fit its 16-bit length (a compile error in constant evaluation).
  constexpr void write(const VersionBlockContent& content) {
    const std::size_t root = begin(kFixedInfoSize, 0, kVersionRootKey);
    put32(kFixedInfoSignature);
    put32(0x00010000);  // structure version 1.0
    put32(words(content.fileVersion[0], content.fileVersion[1]));
    put32(words(content.fileVersion[2], content.fileVersion[3]));
    put32(words(content.productVersion[0], content.productVersion[1]));
    put32(words(content.productVersion[2], content.productVersion[3]));
    put32(0x3F);  // file flags mask
    put32(0);     // file flags
    put32(0);     // target OS: unknown
    put32(1);     // file type: application
    put32(0);     // subtype
    put32(0);     // date, high word
    put32(0);     // date, low word

    const std::size_t fileInfo = begin(0, 1, u"StringFileInfo");
    const std::size_t table = begin(0, 1, tableKey(content.stringTable));
    for (const VersionString& s : content.strings) {
      const std::size_t node = begin(s.value.size() + 1, 1, s.key);
      putText(s.value);
      end(node);
    }
    end(table);
    end(fileInfo);

    const std::size_t varInfo = begin(0, 1, u"VarFileInfo");
    const std::size_t var = begin(4, 0, u"Translation");
    put16(content.translation.language);
    put16(content.translation.codePage);
    end(var);
    end(varInfo);
    end(root);
  }

  constexpr std::size_t size() const { return m_pos; }

 private:
  // A table key holds eight hex digits and its terminator.
  struct TableKey {
    std::array<char16_t, 9> text{};
    constexpr operator std::u16string_view() const { return {text.data(), 8}; }
  };

  static constexpr std::uint32_t words(std::uint16_t high, std::uint16_t low) {
    return (std::uint32_t{high} << 16) | low;
  }

  static constexpr TableKey tableKey(VersionTranslation t) {
    constexpr char16_t digits[] = u"0123456789abcdef";
    const std::uint32_t v = words(t.language, t.codePage);
    TableKey key;
    for (int i = 0; i < 8; ++i) key.text[i] = digits[(v >> (28 - 4 * i)) & 0xF];
    return key;
  }

  constexpr void put8(std::uint8_t b) {
    if (m_out) m_out[m_pos] = b;
    ++m_pos;
  }
  constexpr void put16(std::uint16_t v) {
    put8(static_cast<std::uint8_t>(v));
    put8(static_cast<std::uint8_t>(v >> 8));
  }
  constexpr void put32(std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(v >> 16));
  }
  constexpr void putText(std::u16string_view s) {
    for (char16_t c : s) put16(c);
    put16(0);
  }
  constexpr void pad() {
    while (m_pos % 4) put8(0);
  }
  constexpr std::size_t begin(std::size_t valueLength, std::uint16_t type,
                              std::u16string_view key) {
    if (valueLength > 0xFFFF) throw std::length_error("version value too long");
    pad();
    const std::size_t start = m_pos;
    put16(0);  // wLength, patched by end()
    put16(static_cast<std::uint16_t>(valueLength));
    put16(type);
    putText(key);
    pad();
    return start;
  }
  constexpr void end(std::size_t start) {
    const std::size_t length = m_pos - start;
    if (length > kMaxVersionBlockSize) throw std::length_error("version block too long");
    if (m_out) {
      m_out[start] = static_cast<std::uint8_t>(length);
      m_out[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }
  }

  std::uint8_t* m_out;
  std::size_t m_pos = 0;
};

// Size in bytes of the block for content.
constexpr std::size_t versionBlockSize(const VersionBlockContent& content) {
  VersionBlockWriter writer(nullptr);
  writer.write(content);
  return writer.size();
}

// The block for content as a fixed array; N must be versionBlockSize(content).
template <std::size_t N>
constexpr std::array<std::uint8_t, N> makeVersionBlock(const VersionBlockContent& content) {
  std::array<std::uint8_t, N> out{};
  VersionBlockWriter writer(out.data());
  writer.write(content);
  return out;
}

// The block for content, built at run time.
inline std::vector<std::uint8_t> buildVersionBlock(const VersionBlockContent& content) {
  std::vector<std::uint8_t> out(versionBlockSize(content));
  VersionBlockWriter writer(out.data());
  writer.write(content);
  return out;
}

}  // namespace wb
