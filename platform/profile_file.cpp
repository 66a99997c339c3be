// SPDX-License-Identifier: MIT
// Profile (INI) file reading, editing and atomic writing.
#include "platform/profile_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/unique_fd.h"

namespace wb {
namespace {

// Only spaces and tabs count as blanks in names and values.
constexpr std::string_view kBlanks = " \t";
// A leading byte order mark is remembered and written back by save, but the line parser never sees
// it.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Returns an empty view for all-blank text; otherwise cuts blanks from both ends.
std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Names compare without regard to ASCII case, so Port and PORT match; folding keeps the length, so
// the size check only rejects early.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && profileNameKey(a) == profileNameKey(b);
}

// Loops because write may take fewer bytes than asked, and retries when a signal interrupts it;
// any other error fails the whole write.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Appends the file to content. errno is set again after the descriptor closes, so the caller sees
// the read error, or the open error (ENOENT for a missing file).
bool readAll(const std::string& path, std::string& content) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[8192];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  fd.reset();
  errno = error;
  return error == 0;
}

// The file a write should replace: the target of a symlink, else the path.
std::string replacedFile(const std::string& path) {
  struct stat info {};
  // A path that is not a symlink, or cannot be examined, is used as it is.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  // Resolving the link lets rename replace the file it points to while the link stays; if
  // resolving fails the link path is used.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

std::string profileNameKey(std::string_view name) {
  std::string key(name);
  // Whole characters, so the second byte of a GBK character (which may be an
  // ASCII letter's code) is never folded.
  const CodePage& page = currentCodePage();
  // Steps by whole characters of the current code page and lowers only single-byte A..Z, so the
  // key keeps the name's length.
  for (std::size_t i = 0; i < key.size();) {
    const std::size_t length = charLength(page, key, i);
    if (length == 1 && key[i] >= 'A' && key[i] <= 'Z')
      key[i] = static_cast<char>(key[i] - 'A' + 'a');
    i += length;
  }
  return key;
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
  const std::string target = replacedFile(path);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  UniqueFd fd;
  // The temporary file sits beside the target, so rename stays on one file system. O_EXCL with
  // O_NOFOLLOW never reuses an existing file or link: a taken name (EEXIST) moves to the next
  // counter, up to 16 tries, and any other open error fails at once.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd && errno != EEXIST) return false;
  }
  if (!fd) return false;

  struct stat old {};
  bool ok = true;
  // An existing target's permission bits are copied to the new file; a new file gets 0666 less the
  // umask.
  if (::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
  // fsync before rename, so the renamed file already holds its data on disk.
  ok = ok && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
  // A failed close may be the first report that the data did not reach the
  // disk: the old file then stays.
  ok = fd.closeChecked() && ok;
  // rename replaces the target in one step: readers see the old file or the new one, never a
  // partial write.
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
    // Make the rename itself durable.
    const std::string folder = target.find('/') == std::string::npos
                                   ? std::string(".")
                                   : target.substr(0, target.rfind('/') + 1);
    // The folder keeps its trailing slash (dir/file gives dir/, a bare name gives .); a failure to
    // sync it does not fail the save.
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return true;
  }
  ::unlink(temp.c_str());
  // On any failure the temporary file is removed and the target is left as it was.
  return false;
}

std::optional<std::int64_t> parseProfileInteger(std::string_view value) {
  int base = 10;
  bool negative = false;
  // A 0x or 0X prefix needs a digit after it and selects hexadecimal; a sign is taken only in
  // decimal, so -0x10 and a lone 0x are rejected.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    base = 16;
    value.remove_prefix(2);
  } else if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  // Empty text or a lone sign is no number; blanks are never skipped.
  if (value.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : value) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    // Rejects before multiplying when magnitude times base plus digit would exceed 64 bits.
    if (magnitude > (UINT64_MAX - static_cast<unsigned>(digit)) / static_cast<unsigned>(base))
      return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  // Magnitudes above INT64_MAX fail for either sign, so the lowest int64 value is rejected too.
  // Examples: 0x1F gives 31, -12 gives -12, 12a gives nullopt.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto number = static_cast<std::int64_t>(magnitude);
  return negative ? -number : number;
}

ProfileFile::ProfileFile(std::string path) : m_path(std::move(path)) {
  std::string content;
  // A missing file counts as an empty profile that save may create; any other read failure marks
  // it unreadable so that save refuses to write.
  m_wasRead = readAll(m_path, content);
  if (!m_wasRead) {
    m_unreadable = errno != ENOENT;
    return;
  }
  std::string_view rest = content;
  if (rest.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    m_bom = kUtf8Bom;
    rest.remove_prefix(kUtf8Bom.size());
  }
  // The line ending is taken from the first line only: a CR there makes save write CRLF after
  // every line.
  const std::size_t firstEnd = rest.find('\n');
  if (firstEnd != std::string_view::npos && firstEnd > 0 && rest[firstEnd - 1] == '\r')
    m_lineEnd = "\r\n";
  // Splits at LF and drops one trailing CR per line; a final newline adds no empty line, so a\nb\n
  // gives the lines a and b.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    m_lines.emplace_back(line);
  }
}

ProfileFile::Entry ProfileFile::parse(std::string_view line) {
  Entry entry;
  const std::string_view text = trimBlanks(line);
  // Blank lines and lines starting with ; or # after trimming are neither section nor key.
  if (text.empty() || text[0] == ';' || text[0] == '#') return entry;
  if (text[0] == '[') {
    // A section needs a closing bracket; text after it is ignored, and [ Net ] is named Net.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return entry;
    entry.kind = Entry::Kind::Section;
    entry.name = trimBlanks(text.substr(1, close - 1));
    return entry;
  }
  // The first = splits the line, so a value may contain =: a=b=c gives key a and value b=c. A line
  // without =, or with nothing before it, is no entry.
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return entry;
  entry.name = trimBlanks(text.substr(0, equals));
  if (entry.name.empty()) return entry;
  entry.kind = Entry::Kind::Key;
  entry.value = trimBlanks(text.substr(equals + 1));
  return entry;
}

std::size_t ProfileFile::find(std::string_view section, std::string_view key) const {
  bool inSection = false;
  // Scans every block of the section, since a section name may appear more than once, and returns
  // the line index of the first matching key, or npos.
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const Entry entry = parse(m_lines[i]);
    if (entry.kind == Entry::Kind::Section)
      inSection = sameName(entry.name, section);
    else if (inSection && entry.kind == Entry::Kind::Key && sameName(entry.name, key))
      return i;
  }
  return std::string::npos;
}

std::optional<std::string> ProfileFile::value(std::string_view section,
                                              std::string_view key) const {
  const std::size_t line = find(section, key);
  if (line == std::string::npos) return std::nullopt;
  // The line is parsed again to get its trimmed value.
  std::string text = parse(m_lines[line]).value;
  if (text.size() > kMaxValueLength) text.resize(kMaxValueLength);
  return text;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  std::optional<std::string> text = value(section, key);
  return text ? std::move(*text) : std::string(fallback);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
  const std::optional<std::string> text = value(section, key);
  if (!text) return fallback;
  // Only integers count: 0 is false, any other number true; text such as yes gives the fallback.
  const std::optional<std::int64_t> number = parseProfileInteger(*text);
  return number ? *number != 0 : fallback;
}

// Keys come in file order and as the file spells them, over every block of the section, duplicates
// included.
std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  bool inSection = false;
  for (const std::string& line : m_lines) {
    Entry entry = parse(line);
    if (entry.kind == Entry::Kind::Section)
      inSection = sameName(entry.name, section);
    else if (inSection && entry.kind == Entry::Kind::Key)
      names.push_back(std::move(entry.name));
  }
  return names;
}

bool ProfileFile::removeKey(std::string_view section, std::string_view key) {
  bool removed = false;
  // Searches from the start again after each erase, so every copy of the key, in every block of
  // the section, goes.
  for (std::size_t at; (at = find(section, key)) != std::string::npos; removed = true)
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
  return removed;
}

void ProfileFile::setString(std::string_view section, std::string_view key,
                            std::string_view value) {
  // Line breaks and NULs become spaces so the value cannot split into further lines.
  std::string clean(value);
  for (char& c : clean)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';

  const std::size_t existing = find(section, key);
  if (existing != std::string::npos) {
    // Keep the key as the file spells it; only the value changes.
    const std::string& line = m_lines[existing];
    // Everything up to and including the first = is kept, blanks included; only what follows is
    // replaced. find matched a key here, so the = exists.
    m_lines[existing] = line.substr(0, line.find('=') + 1) + clean;
    return;
  }
  const std::string newLine = std::string(key) + "=" + clean;
  // After the last key of the section's first block, so blank lines and
  // comments that separate it from the next section stay where they are.
  std::size_t insertAt = std::string::npos;
  // Example: lines [A], x=1, a blank and [B] with setString(A, y, 2) give insertAt 2, putting y=2
  // before the blank. A header without keys takes the new key right after it.
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const Entry entry = parse(m_lines[i]);
    if (entry.kind == Entry::Kind::Section) {
      if (insertAt != std::string::npos) break;
      if (sameName(entry.name, section)) insertAt = i + 1;
    } else if (insertAt != std::string::npos && entry.kind == Entry::Kind::Key) {
      insertAt = i + 1;
    }
  }
  if (insertAt != std::string::npos) {
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    return;
  }
  // With no such section, it is appended after one blank line unless the file already ends in a
  // blank line.
  if (!m_lines.empty() && !trimBlanks(m_lines.back()).empty()) m_lines.emplace_back();
  m_lines.push_back("[" + std::string(section) + "]");
  m_lines.push_back(newLine);
}

bool ProfileFile::save() const {
  // A file that exists but could not be read is never overwritten with only the edits made since.
  if (m_unreadable) return false;
  std::string content = m_bom;
  // Every line, the last one included, is followed by the file's line ending.
  for (const std::string& line : m_lines) {
    content += line;
    content += m_lineEnd;
  }
  return writeFileAtomically(m_path, content);
}

}  // namespace wb
