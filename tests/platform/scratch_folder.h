// SPDX-License-Identifier: MIT
// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wb::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp fills in the XXXXXX of the pattern in place and creates the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "wb-test-XXXXXX").string();
    // If mkdtemp fails, m_path stays empty and the destructor then removes nothing.
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Passing an error_code keeps remove_all from throwing inside the destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  // Copying is deleted so that two objects never remove the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps CR bytes as they are. A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFileText(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// The names in folder, sorted.
inline std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before comparison.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace wb::testing
