// SPDX-License-Identifier: MIT
// Settings file mapping, virtual documents, address choices and autostart.
#include "app/settings.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/code_page.h"
#include "platform/autostart_entry.h"
#include "platform/port_privilege.h"
#include "platform/profile_file.h"
#include "platform/program_paths.h"
#include "platform/xdg_folders.h"
#include "http/text_routines.h"
#include "app/password_hash.h"
#include "app/web_text.h"

namespace wb {
namespace {

constexpr std::string_view kApplication = "Application";
constexpr std::string_view kVirtual = "Virtual";
constexpr std::string_view kDefaultAutoStartName = "QV HTTP SERVER";
// Shown as entry 0 of the address choices; bindAddressOf maps that entry to an empty address.
constexpr std::string_view kAllAddresses = "(全部未分配)";  // UTF-8; converted on use
constexpr std::string_view kLoopback = "127.0.0.1";

// The program's file name without its extension: "httpserver".
std::string programName(const std::string& programPath) {
  // Uses folderOf's result as a prefix ending in the separator, as the joins with "Web" and "Log"
  // below also do. The name is what lies between that prefix and the last four characters, which
  // are taken as the extension.
  const std::string ini = settingsFilePath(programPath);
  const std::string folder = folderOf(ini);
  return ini.substr(folder.size(), ini.size() - folder.size() - 4);
}

// A default folder of installed use, made when missing; a new web root
// gets the sample site so the first start has a page to show.
void provideFolder(const std::string& folder, unsigned mode, const std::string& sample) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An existing folder is left alone, with no sample copied into it. A failed existence check
  // counts as missing, so makeFolders is tried.
  if (folder.empty() || fs::exists(folder, ec)) return;
  if (!makeFolders(folder, mode) || sample.empty()) return;
  // skip_existing keeps any file already in the new folder. A failed copy is swallowed in ec,
  // leaving the folder as far as the copy got.
  fs::copy(sample, folder, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
}

void readVirtualDocs(const ProfileFile& file, VirtualDocList& docs) {
  // Cleared first, so a reload replaces the list rather than adding to it. Each key of the section
  // becomes one entry.
  docs.clear();
  for (const std::string& name : file.keys(kVirtual))
    docs.add(name, file.readString(kVirtual, name, ""));
}

// A whole number of at least 0 written as decimal digits, else nullopt.
std::optional<int> readCount(const ProfileFile& file, std::string_view key) {
  const std::optional<std::string> text = file.value(kApplication, key);
  if (!text) return std::nullopt;
  const std::string trimmed = trimText(*text);
  int value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The value < 0 test is needed because from_chars accepts a leading '-'. Trailing text and
  // values beyond int also fail. Example: " 30 " gives 30, while "-1", "30s" and "" give nullopt.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty() ||
      value < 0)
    return std::nullopt;
  return value;
}

void readServiceLimits(const ProfileFile& file, ServerSettings& settings) {
  const ServerSettings defaults;
  settings.ReadTimeout = readCount(file, "ReadTimeout").value_or(defaults.ReadTimeout);
  settings.SendTimeout = readCount(file, "SendTimeout").value_or(defaults.SendTimeout);
  // Left empty when the key is missing or invalid. The two timeouts instead fall back to the
  // values of a fresh ServerSettings.
  settings.MaxConnections = readCount(file, "MaxConnections");
}

}  // namespace

void VirtualDocList::clear() {
  m_lines.clear();
  m_byName.clear();
}

void VirtualDocList::add(std::string_view name, std::string_view identifier) {
  // Keeps two views of the same entries: the "name=identifier" lines in the order added, and a map
  // keyed by profileNameKey(name) for lookups.
  m_lines.push_back(std::string(name) + "=" + std::string(identifier));
  m_byName.emplace(profileNameKey(name), identifier);
}

std::string VirtualDocList::lookup(std::string_view name) const {
  // Skips building the key when there are no virtual documents at all.
  if (m_byName.empty()) return {};  // asked for every request
  const auto found = m_byName.find(profileNameKey(name));
  return found == m_byName.end() ? std::string() : found->second;
}

SettingsLocation SettingsLocation::forProgram(const std::string& programPath) {
  // An installed program folder gives the per-user XDG paths; any other folder keeps everything
  // beside the program.
  SettingsLocation location = isInstalledProgramFolder(folderOf(programPath))
                                  ? installedLayout(programPath)
                                  : portableLayout(programPath);
  // The default port depends on the process's privilege to bind ports.
  location.defaultPort = defaultListenPort(PortPrivilege::ofProcess());
  return location;
}

SettingsLocation SettingsLocation::portableLayout(const std::string& programPath) {
  SettingsLocation location;
  location.settingsFile = settingsFilePath(programPath);
  location.programFolder = folderOf(programPath);
  location.programPath = programPath;
  location.autostartFolder = autostartDirectory();
  return location;
}

SettingsLocation SettingsLocation::installedLayout(const std::string& programPath) {
  SettingsLocation location = portableLayout(programPath);
  const std::string name = programName(programPath);
  location.installed = true;
  location.settingsFile =
      xdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/" + name + "/" + name + ".ini";
  location.defaultLogFolder = xdgBaseFolder("XDG_STATE_HOME", ".local/state") + "/" + name + "/Log";
  location.defaultSiteRoot = publicShareFolder();
  // Example: program folder "/usr/bin/" and name "httpserver" give
  // "/usr/bin/../share/httpserver/Web", which is normalized to "/usr/share/httpserver/Web".
  location.sampleSite = std::filesystem::path(location.programFolder + "../share/" + name + "/Web")
                            .lexically_normal()
                            .string();
  return location;
}

ServerSettings defaultSettings(const SettingsLocation& location) {
  ServerSettings settings;
  settings.BindPort = std::to_string(location.defaultPort);
  // The portable layout leaves defaultSiteRoot and defaultLogFolder empty, so its web root and log
  // folder are "Web" and "Log" in the program folder.
  settings.SiteRoot =
      location.defaultSiteRoot.empty() ? location.programFolder + "Web" : location.defaultSiteRoot;
  settings.AutoStartName = kDefaultAutoStartName;
  settings.LogFilePath = location.defaultLogFolder.empty() ? location.programFolder + "Log"
                                                           : location.defaultLogFolder;
  return settings;
}

SettingsStore::SettingsStore(SettingsLocation location) : m_location(std::move(location)) {}

// Mode 0 loads, mode 1 reloads only the virtual documents, and mode 2 saves; any other mode
// changes nothing. Every mode then writes or removes the autostart entry to match
// settings.AutoStart, and the results of save and applyAutoStart are discarded.
void SettingsStore::access(int mode, ServerSettings& settings) const {
  switch (mode) {
    case 0: load(settings); break;
    case 1: reloadVirtualDocs(settings); break;
    case 2: save(settings); break;
    default: break;
  }
  applyAutoStart(settings);
}

void SettingsStore::load(ServerSettings& settings) const {
  const ProfileFile file(m_location.settingsFile);
  const ServerSettings defaults = defaultSettings(m_location);
  // Title stays unset when the key is absent.
  settings.Title = file.value(kApplication, "Title");
  settings.BindIP = file.readString(kApplication, "BindIP", defaults.BindIP);
  settings.BindPort = file.readString(kApplication, "BindPort", defaults.BindPort);
  settings.SiteRoot = file.readString(kApplication, "SiteRoot", defaults.SiteRoot);
  settings.FileBrow = file.readBool(kApplication, "FileBrow", defaults.FileBrow);
  settings.AutoStart = file.readBool(kApplication, "AutoStart", defaults.AutoStart);
  settings.AutoStartName = file.readString(kApplication, "AutoStartName", defaults.AutoStartName);
  settings.ShowLog = file.readBool(kApplication, "ShowLog", defaults.ShowLog);
  settings.LogToFile = file.readBool(kApplication, "LogToFile", defaults.LogToFile);
  settings.LogFilePath = file.readString(kApplication, "LogFilePath", defaults.LogFilePath);
  settings.FollowLinksOutside =
      file.readBool(kApplication, "FollowLinksOutside", defaults.FollowLinksOutside);
  settings.AllowUpload = file.readBool(kApplication, "AllowUpload", defaults.AllowUpload);
  settings.AllowZip = file.readBool(kApplication, "AllowZip", defaults.AllowZip);
  settings.PasswordHash = file.readString(kApplication, "PasswordHash", defaults.PasswordHash);
  settings.UserName = file.readString(kApplication, "UserName", defaults.UserName);
  const auto scope = parseDecimal(trimView(file.readString(kApplication, "AuthScope", "")));
  // A value other than 0 or 1, or one that is not a number, falls back to 0.
  settings.AuthScope = scope && (*scope == 0 || *scope == 1) ? static_cast<int>(*scope) : 0;
  // A clear-text Password key takes precedence over a PasswordHash key when both are present.
  if (std::string clear = file.readString(kApplication, "Password", ""); !clear.empty()) {
    // Kept only as its hash from here on; the clear text leaves the file
    // with the next save.
    try {
      settings.PasswordHash = hashPassword(clear);
    } catch (const std::exception&) {
      // No memory for the hash: the settings stay as the file had them.
    }
    // The clear text is wiped whether or not hashing succeeded.
    wipeSecret(clear);
  }
  readVirtualDocs(file, settings.VirtualDocs);

  const SettingsOverrides& overrides = m_location.overrides;
  // Overrides apply after the file is read, so they win for this run. save leaves their keys as
  // the file has them.
  if (overrides.BindIP) settings.BindIP = *overrides.BindIP;
  if (overrides.BindPort) settings.BindPort = *overrides.BindPort;
  if (overrides.SiteRoot) settings.SiteRoot = *overrides.SiteRoot;
  if (m_location.installed) {
    // Only the default folders are created, and only for an installed program. Because the
    // comparison comes after the overrides, an override naming the default folder still gets it
    // made.
    if (settings.SiteRoot == defaults.SiteRoot)
      provideFolder(settings.SiteRoot, 0755, m_location.sampleSite);
    // The log folder is made private (0700) and gets no sample content.
    if (settings.LogFilePath == defaults.LogFilePath) provideFolder(settings.LogFilePath, 0700, {});
  }
  readServiceLimits(file, settings);
}

void SettingsStore::reloadVirtualDocs(ServerSettings& settings) const {
  readVirtualDocs(ProfileFile(m_location.settingsFile), settings.VirtualDocs);
}

void SettingsStore::reloadServiceLimits(ServerSettings& settings) const {
  readServiceLimits(ProfileFile(m_location.settingsFile), settings);
}

bool SettingsStore::save(const ServerSettings& settings) const {
  // Read afresh so hand edits made while the program ran ([Virtual], Title,
  // AutoStartName) survive the rewrite.
  ProfileFile file(m_location.settingsFile);
  const SettingsOverrides& overrides = m_location.overrides;
  // Keys covered by an override are not written, so an override never becomes the stored value.
  if (!overrides.BindIP) file.setString(kApplication, "BindIP", settings.BindIP);
  if (!overrides.BindPort) file.setString(kApplication, "BindPort", settings.BindPort);
  if (!overrides.SiteRoot) file.setString(kApplication, "SiteRoot", settings.SiteRoot);
  file.setBool(kApplication, "FileBrow", settings.FileBrow);
  file.setBool(kApplication, "AutoStart", settings.AutoStart);
  file.setBool(kApplication, "ShowLog", settings.ShowLog);
  file.setBool(kApplication, "LogToFile", settings.LogToFile);
  file.setString(kApplication, "LogFilePath", settings.LogFilePath);
  // The sharing keys appear once one is used, so a file of a program that
  // never shares stays as it was.
  const auto setSharing = [&file](std::string_view key, const std::string& value, bool isDefault) {
    // A key is written when its value differs from the default or when the file already has it.
    // Example: AllowZip off in a file without the key writes nothing; in a file holding AllowZip=1
    // it writes 0.
    if (!isDefault || file.value(kApplication, key)) file.setString(kApplication, key, value);
  };
  setSharing("AllowUpload", settings.AllowUpload ? "1" : "0", !settings.AllowUpload);
  setSharing("AllowZip", settings.AllowZip ? "1" : "0", !settings.AllowZip);
  setSharing("PasswordHash", settings.PasswordHash, settings.PasswordHash.empty());
  setSharing("UserName", settings.UserName, settings.UserName.empty());
  setSharing("AuthScope", std::to_string(settings.AuthScope), settings.AuthScope == 0);
  // Removed on every save; load has already turned its value into PasswordHash.
  file.removeKey(kApplication, "Password");
  if (m_location.installed) {
    const std::string folder = folderOf(m_location.settingsFile);
    // Drops the trailing separator from folderOf's result and makes the config folder private
    // before the file is written.
    if (!folder.empty()) makeFolders(folder.substr(0, folder.size() - 1), 0700);
  }
  return file.save();
}

bool SettingsStore::applyAutoStart(const ServerSettings& settings) const {
  // Without an autostart folder, nothing is written or removed and false is returned.
  if (m_location.autostartFolder.empty()) return false;
  if (settings.AutoStart)
    return writeAutostartEntry(m_location.autostartFolder, settings.AutoStartName,
                               m_location.programPath);
  // Removes only the entry under the current AutoStartName.
  return removeAutostartEntry(m_location.autostartFolder, settings.AutoStartName);
}

std::vector<std::string> bindAddressChoices(const std::vector<std::string>& localAddresses) {
  std::vector<std::string> choices{systemCodePageText(kAllAddresses)};
  if (std::find(localAddresses.begin(), localAddresses.end(), kLoopback) == localAddresses.end())
    choices.emplace_back(kLoopback);
  choices.insert(choices.end(), localAddresses.begin(), localAddresses.end());
  return choices;
}

int bindAddressIndex(const std::vector<std::string>& choices, std::string_view bindIP) {
  // An empty or unknown address selects entry 0, all addresses.
  if (bindIP.empty()) return 0;
  const auto found = std::find(choices.begin(), choices.end(), bindIP);
  return found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
}

std::string bindAddressOf(const std::vector<std::string>& choices, int selected) {
  // Entry 0 and out-of-range indexes such as -1 give the empty address that means all addresses.
  // For a listed address this reverses bindAddressIndex.
  if (selected <= 0 || static_cast<std::size_t>(selected) >= choices.size()) return {};
  return choices[static_cast<std::size_t>(selected)];
}

}  // namespace wb
