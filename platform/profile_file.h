// SPDX-License-Identifier: MIT
// A reader and writer of profile (INI) files: [section] lines followed by
// key=value lines, with section and key names matched ignoring letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// Writes `content` to a new file beside `path` and renames it over `path`,
// so readers see the old file or the new one, never a part. A symlink at
// `path` is followed and its target replaced. The new file keeps the mode of
// the file it replaces; a new one gets 0666 less the umask. Returns false,
// leaving `path` unchanged, when any step fails. Any thread.
bool writeFileAtomically(const std::string& path, std::string_view content);

// The form in which section and key names are compared: ASCII letters in
// lower case, every other byte (and every multi-byte character of the system
// code page) as it is. Two names match when their keys are equal.
std::string profileNameKey(std::string_view name);

// Reads a profile value as a whole number: optional sign and decimal digits,
// or, for a value longer than two characters, "0x"/"0X" and hexadecimal
// digits. nullopt for anything else, also for an empty value or one that
// does not fit in 64 bits.
std::optional<std::int64_t> parseProfileInteger(std::string_view value);

// One profile file, read when the object is made and written back by save().
//
// Format rules: a line whose first non-blank character is "[" opens the
// section named up to the next "]"; other lines with a "=" are keys. Blanks
// around names and values are dropped; lines starting with ";" or "#", blank
// lines and anything else are kept as they are but carry no key. Sections of
// the same name count as one. The first occurrence of a key counts. A value
// is read with at most kMaxValueLength bytes. Line ends may be LF or CR LF;
// a rewritten file keeps the style of its first line.
//
// Not thread-safe; one thread at a time.
class ProfileFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  // Reads `path`; a missing or unreadable file reads as empty.
  explicit ProfileFile(std::string path);

  const std::string& path() const { return m_path; }
  // Whether the file could be read when the object was made.
  bool wasRead() const { return m_wasRead; }
  // Whether the file is there but could not be read (no permission, a
  // folder, ...). save() refuses such a file, as it would lose its content.
  bool unreadable() const { return m_unreadable; }

  // The value of `key` in `section`, nullopt when the key is not there.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // The value, or `fallback` when the key is missing.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The value read as a whole number, not 0 meaning true; `fallback` when the
  // key is missing or its value is no number ("yes", "", "0x").
  bool readBool(std::string_view section, std::string_view key, bool fallback) const;
  // The key names of `section` in file order; a key that occurs twice is
  // listed twice.
  std::vector<std::string> keys(std::string_view section) const;

  // Sets a value in memory: an existing key's value is replaced in place, a
  // missing key is added at the end of its section, a missing section at the
  // end of the file. CR, LF and NUL in the value become blanks so a value can
  // never add lines. `key` must not hold "=" or line breaks.
  void setString(std::string_view section, std::string_view key, std::string_view value);
  void setBool(std::string_view section, std::string_view key, bool value) {
    setString(section, key, value ? "1" : "0");
  }

  // Removes every line of `key` in `section` (a key written twice goes
  // altogether). Returns whether there was one.
  bool removeKey(std::string_view section, std::string_view key);

  // Writes the file through writeFileAtomically. Returns false on failure
  // and when the file was unreadable.
  bool save() const;

 private:
  struct Entry {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::string name;   // section or key name, blanks dropped
    std::string value;  // key value, blanks dropped
  };
  static Entry parse(std::string_view line);
  // Index of the first line of `key` in `section`, or npos.
  std::size_t find(std::string_view section, std::string_view key) const;

  std::string m_path;
  bool m_wasRead = false;
  bool m_unreadable = false;
  std::string m_bom;
  std::string m_lineEnd = "\n";
  std::vector<std::string> m_lines;
};

}  // namespace wb
