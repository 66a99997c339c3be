// SPDX-License-Identifier: MIT
// The server's settings: the [Application] and [Virtual] sections of the
// settings file beside the program, the virtual-document list, the address
// choices of the bind box and the autostart entry that follows AutoStart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wb {

// The virtual documents: lines "name=identifier" in file order, looked up by
// name ignoring ASCII letter case. Filled on the window's thread while the
// service is stopped; connection threads only read it while it runs.
class VirtualDocList {
 public:
  void clear();
  // Appends the line name=identifier. The first line of a name is the one
  // lookup finds.
  void add(std::string_view name, std::string_view identifier);
  // The identifier of `name` ("/DEMO" finds "/demo"), or "" when none.
  std::string lookup(std::string_view name) const;
  // The lines, "name=identifier", in the order they were added.
  const std::vector<std::string>& lines() const { return m_lines; }
  std::size_t size() const { return m_lines.size(); }
  bool empty() const { return m_lines.empty(); }

 private:
  std::vector<std::string> m_lines;
  std::unordered_map<std::string, std::string> m_byName;  // profileNameKey -> identifier
};

// The settings as the main window holds them. Texts are in the system code
// page. BindIP, BindPort and SiteRoot stand for the address box, the port
// box and the root box: the window copies them to its controls after a load
// and from them before a save.
struct ServerSettings {
  std::optional<std::string> Title;  // only when the file has the key
  std::string BindIP;                // empty: all addresses
  std::string BindPort;              // as typed, also when it is no number
  std::string SiteRoot;
  bool FileBrow = false;
  bool AutoStart = false;
  std::string AutoStartName;
  bool ShowLog = true;
  bool LogToFile = false;
  std::string LogFilePath;
  // Symbolic links below the web root are followed wherever they lead, not
  // only when they resolve inside it. Set by hand in the file, never
  // written: off shares the chosen folder and nothing more.
  bool FollowLinksOutside = false;
  // Sharing, all off by default. AllowUpload: PUT and form uploads into
  // folders; AllowZip: folders as ZIP from their listing. PasswordHash (an
  // Argon2id hash, empty: no password) guards every request or, with
  // AuthScope 1, uploads only; UserName empty accepts any name.
  bool AllowUpload = false;
  bool AllowZip = false;
  std::string PasswordHash;
  std::string UserName;
  int AuthScope = 0;
  VirtualDocList VirtualDocs;
  // Time-outs in seconds, 0: none (see THtTCPServer::setReadTimeout).
  int ReadTimeout = 30;
  int SendTimeout = 60;
  // The connection cap when the file sets one (0: derived from the
  // descriptor limit); unset, the server keeps its own.
  std::optional<int> MaxConnections;
};

// Values of one run that take the place of the file's (the command line's
// --bind, --port and --root): loaded over the file's values, shown in the
// window, and never written back, so the file keeps its own.
struct SettingsOverrides {
  std::optional<std::string> BindIP;
  std::optional<std::string> BindPort;
  std::optional<std::string> SiteRoot;
};

// Where the settings live and what the defaults derive from.
struct SettingsLocation {
  std::string settingsFile;     // the INI file
  std::string programFolder;    // the program's folder, with a trailing "/"
  std::string programPath;      // the program file, for the autostart entry
  std::string autostartFolder;  // empty: no autostart entry is kept
  int defaultPort = 80;
  // Default folders; empty means "Web" and "Log" in programFolder.
  std::string defaultSiteRoot;
  std::string defaultLogFolder;
  // Installed use: the default web root and log folder are created when
  // missing (a web root created so gets the start page of `sampleSite`),
  // and the settings file's folder when the file is saved.
  bool installed = false;
  std::string sampleSite;
  SettingsOverrides overrides;

  // The location for the program file `programPath`: its settings file,
  // its folder and the desktop's autostart folder (platform/autostart_entry.h).
  // A writable program folder keeps everything beside the program (portable
  // use); an installed program (isInstalledProgramFolder) keeps
  // installedLayout(). The default port follows the process's privilege
  // (defaultListenPort).
  static SettingsLocation forProgram(const std::string& programPath);
  // Beside the program: <program>.ini, <folder>Web, <folder>Log.
  static SettingsLocation portableLayout(const std::string& programPath);
  // In the user's folders, <name> being the program's file name without
  // extension: $XDG_CONFIG_HOME/<name>/<name>.ini, $XDG_STATE_HOME/<name>/Log
  // and the user's Public folder (publicShareFolder); the sample site is
  // <folder>/../share/<name>/Web, where a package puts it.
  static SettingsLocation installedLayout(const std::string& programPath);
};

// The settings a missing file gives: all addresses, port defaultPort, the
// default web root and log folder (by default "Web" and "Log" in the
// program's folder), listings and autostart off, autostart name
// "QV HTTP SERVER", ordinary lines shown, no log file.
ServerSettings defaultSettings(const SettingsLocation& location);

// Reads and writes the settings file and keeps the autostart entry in line.
// Window's thread; the file is read or written per call, no handle is kept.
// Failures are silent, as a settings file that cannot be read or written
// must not keep the program from running.
class SettingsStore {
 public:
  explicit SettingsStore(SettingsLocation location);
  const SettingsLocation& location() const { return m_location; }

  // AccessSettings: mode 0 loads everything (load), 1 reloads the virtual
  // documents (reloadVirtualDocs), 2 saves (save), any other mode touches no
  // file; then, whatever happened, applyAutoStart(settings).
  void access(int mode, ServerSettings& settings) const;

  // Every key of [Application], each missing or unreadable one at its
  // default, and [Virtual]; then the overrides. Title is set only when the
  // key exists. In installed use a default web root or log folder in use
  // is created when missing. A Password written by hand in clear becomes
  // PasswordHash (hashed here, which takes the hash's time and memory);
  // save removes it from the file. AuthScope other than 0 or 1 reads as 0.
  void load(ServerSettings& settings) const;
  // [Virtual] into settings.VirtualDocs: one line per key in file order, a
  // repeated key twice with its first value.
  void reloadVirtualDocs(ServerSettings& settings) const;
  // ReadTimeout, SendTimeout and MaxConnections of [Application], read
  // afresh (a service start uses them); a missing, negative or non-numeric
  // value gives the default. They are never written, so they stay in the
  // file exactly when the user put them there.
  void reloadServiceLimits(ServerSettings& settings) const;
  // Writes BindIP, BindPort, SiteRoot, FileBrow, AutoStart, ShowLog,
  // LogToFile, LogFilePath, AllowUpload, AllowZip, PasswordHash, UserName
  // and AuthScope (these five only when not at their default or already in
  // the file) to [Application] and removes Password, in one atomic
  // replacement of the file; other keys and sections stay as they are. Title,
  // AutoStartName, FollowLinksOutside, [Virtual] and overridden keys are
  // never written (a key present in the file stays as it is). Creates the
  // file's folder (mode 0700) in installed use. Returns false when
  // nothing was written.
  bool save(const ServerSettings& settings) const;

  // ApplyAutoStart: writes the autostart entry named AutoStartName when
  // AutoStart is set, else removes it. Returns false on failure.
  bool applyAutoStart(const ServerSettings& settings) const;

 private:
  SettingsLocation m_location;
};

// The entries of the address box: "(全部未分配)" (all addresses) first, then
// "127.0.0.1" when `localAddresses` lacks it, then `localAddresses` in
// their order. Texts in the system code page.
std::vector<std::string> bindAddressChoices(const std::vector<std::string>& localAddresses);

// The entry to select for BindIP: the first entry whose text equals it, or
// 0 (all addresses) when it is empty or no longer among the entries.
int bindAddressIndex(const std::vector<std::string>& choices, std::string_view bindIP);

// BindIP for the selected entry: "" for entry 0 or an index out of range,
// otherwise the entry's text.
std::string bindAddressOf(const std::vector<std::string>& choices, int selected);

}  // namespace wb
