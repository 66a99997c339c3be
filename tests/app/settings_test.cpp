// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/port_privilege.h"
#include "platform/profile_file.h"
#include "app/password_hash.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace {

using wb::ServerSettings;
using wb::SettingsStore;
using wb::testing::readFileText;
using wb::testing::writeFileText;

// Every path lies under the scratch folder, and programFolder ends in a slash. Only bin is
// created, so the settings file starts out missing.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    m_location.programPath = m_folder / "bin/httpserver";
    m_location.programFolder = m_folder / "bin/";
    m_location.settingsFile = m_folder / "bin/httpserver.ini";
    m_location.autostartFolder = m_folder / "autostart";
    std::filesystem::create_directories(m_folder / "bin");
  }
  std::string ini() const { return m_location.settingsFile; }
  // An autostart entry is named after AutoStartName with ".desktop" appended. The default argument
  // is the default name that loading gives.
  std::string entry(const std::string& name = "QV HTTP SERVER") const {
    return m_location.autostartFolder + "/" + name + ".desktop";
  }

  wb::ScopedCodePage m_page{wb::CodePage::utf8()};
  wb::testing::ScratchFolder m_folder;
  wb::SettingsLocation m_location;
};

// Loading from a missing file resets every field rather than keeping old values, so Title is
// emptied, VirtualDocs cleared and FollowLinksOutside turned off.
TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
  const SettingsStore store(m_location);
  ServerSettings settings;
  settings.Title = "stale";
  settings.VirtualDocs.add("/old", "x");
  settings.FollowLinksOutside = true;
  // Mode 0 loads. The defaults put port "80" in place and the site root and log folder beside the
  // program, in Web and Log.
  store.access(0, settings);

  EXPECT_FALSE(settings.Title.has_value());
  EXPECT_EQ(settings.BindIP, "");
  EXPECT_EQ(settings.BindPort, "80");
  EXPECT_EQ(settings.SiteRoot, m_folder / "bin/Web");
  EXPECT_FALSE(settings.FileBrow);
  EXPECT_FALSE(settings.AutoStart);
  EXPECT_EQ(settings.AutoStartName, "QV HTTP SERVER");
  EXPECT_TRUE(settings.ShowLog);
  EXPECT_FALSE(settings.LogToFile);
  EXPECT_EQ(settings.LogFilePath, m_folder / "bin/Log");
  EXPECT_FALSE(settings.FollowLinksOutside);
  EXPECT_FALSE(settings.AllowUpload);
  EXPECT_FALSE(settings.AllowZip);
  EXPECT_EQ(settings.PasswordHash, "");
  EXPECT_EQ(settings.UserName, "");
  EXPECT_EQ(settings.AuthScope, 0);
  EXPECT_TRUE(settings.VirtualDocs.empty());
  // Autostart is off by default, so loading creates no entry.
  EXPECT_FALSE(std::filesystem::exists(entry()));

  // Saving creates the file with the written keys only.
  store.access(2, settings);
  // Mode 2 saves. Only eight keys are written, in a fixed order, and Title, AutoStartName,
  // FollowLinksOutside and the sharing keys stay out.
  EXPECT_EQ(readFileText(ini()),
            "[Application]\nBindIP=\nBindPort=80\nSiteRoot=" + (m_folder / "bin/Web") +
                "\nFileBrow=0\nAutoStart=0\nShowLog=1\nLogToFile=0\nLogFilePath=" +
                (m_folder / "bin/Log") + "\n");
}

TEST_F(SettingsTest, RoundTripThroughTheFile) {
  const SettingsStore store(m_location);
  ServerSettings saved = wb::defaultSettings(m_location);
  saved.BindIP = "10.1.2.3";
  // BindPort is text, so a port that is not a number survives a save and a load unchanged.
  saved.BindPort = "80a";  // saved as typed
  saved.SiteRoot = "/srv/my site";
  saved.FileBrow = true;
  saved.ShowLog = false;
  saved.LogToFile = true;
  saved.LogFilePath = "/var/log/wb";
  saved.AllowUpload = true;
  saved.AllowZip = true;
  saved.PasswordHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  saved.UserName = "张三";
  saved.AuthScope = 1;
  // save returns whether the file was written, and load fills the given settings from it.
  ASSERT_TRUE(store.save(saved));

  ServerSettings loaded;
  store.load(loaded);
  EXPECT_EQ(loaded.BindIP, "10.1.2.3");
  EXPECT_EQ(loaded.BindPort, "80a");
  EXPECT_EQ(loaded.SiteRoot, "/srv/my site");
  EXPECT_TRUE(loaded.FileBrow);
  EXPECT_FALSE(loaded.AutoStart);
  EXPECT_FALSE(loaded.ShowLog);
  EXPECT_TRUE(loaded.LogToFile);
  EXPECT_EQ(loaded.LogFilePath, "/var/log/wb");
  EXPECT_TRUE(loaded.AllowUpload);
  EXPECT_TRUE(loaded.AllowZip);
  EXPECT_EQ(loaded.PasswordHash, saved.PasswordHash);
  EXPECT_EQ(loaded.UserName, "张三");
  EXPECT_EQ(loaded.AuthScope, 1);
}

TEST_F(SettingsTest, AuthScopeOutsideItsValuesReadsAsEveryRequest) {
  // Only the exact text "1" gives scope 1. Any other value, including empty, negative and
  // out-of-range numbers, reads as 0.
  for (const char* value : {"2", "-1", "x", "", "1"}) {
    SCOPED_TRACE(value);
    writeFileText(ini(), std::string("[Application]\nAuthScope=") + value + "\n");
    ServerSettings settings;
    SettingsStore(m_location).load(settings);
    EXPECT_EQ(settings.AuthScope, std::string(value) == "1" ? 1 : 0);
  }
}

TEST_F(SettingsTest, PasswordInClearBecomesAHashAndLeavesTheFile) {
  // A clear Password key wins over an existing PasswordHash: load hashes the clear text and
  // replaces the old hash.
  writeFileText(ini(), "[Application]\nPassword=s3cret pass\nPasswordHash=old\nUserName=u\n");
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.load(settings);
  EXPECT_TRUE(wb::isPasswordHash(settings.PasswordHash));
  EXPECT_TRUE(wb::verifyPassword(settings.PasswordHash, "s3cret pass"));
  EXPECT_EQ(settings.UserName, "u");
  // Saving drops the Password key, so no trace of the clear text stays in the file.
  ASSERT_TRUE(store.save(settings));

  const std::string text = readFileText(ini());
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  const wb::ProfileFile file(ini());
  EXPECT_FALSE(file.value("Application", "Password").has_value());
  EXPECT_EQ(file.value("Application", "PasswordHash"), settings.PasswordHash);

  ServerSettings again;
  store.load(again);
  EXPECT_EQ(again.PasswordHash, settings.PasswordHash);  // read once: no new salt
}

TEST_F(SettingsTest, SharingKeysInTheFileFollowTheirReturnToTheDefaults) {
  // Turning sharing off or clearing the password must reach the file; keys
  // never used stay out of it.
  writeFileText(
      ini(),
      "[Application]\nAllowUpload=1\nPasswordHash=$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA\n"
      "UserName=u\nAuthScope=1\n");
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.load(settings);
  ASSERT_TRUE(settings.AllowUpload);
  // Keys already in the file are written back even at their default values, while AllowZip, absent
  // before, stays absent.
  settings.AllowUpload = false;
  settings.PasswordHash.clear();
  settings.UserName.clear();
  settings.AuthScope = 0;
  ASSERT_TRUE(store.save(settings));

  const wb::ProfileFile file(ini());
  EXPECT_EQ(file.value("Application", "AllowUpload"), "0");
  EXPECT_EQ(file.value("Application", "PasswordHash"), "");
  EXPECT_EQ(file.value("Application", "UserName"), "");
  EXPECT_EQ(file.value("Application", "AuthScope"), "0");
  EXPECT_FALSE(file.value("Application", "AllowZip").has_value());
  ServerSettings again;
  store.load(again);
  EXPECT_FALSE(again.AllowUpload);
  EXPECT_EQ(again.PasswordHash, "");
  EXPECT_EQ(again.AuthScope, 0);
}

TEST_F(SettingsTest, BooleanReadingRulesAndTitle) {
  // Section and key names match regardless of case. A number, including hex with 0x, is true when
  // it is not zero. A value that is not a number, or is empty, gives the key's own default.
  writeFileText(ini(),
                "[application]\ntitle=My Server\nFileBrow=yes\nAutoStart=0x0\nShowLog=\n"
                "LogToFile=0x10\nautostartname=Custom Name\nfollowlinksoutside=1\n");
  ServerSettings settings;
  SettingsStore(m_location).load(settings);
  EXPECT_EQ(settings.Title, "My Server");
  EXPECT_FALSE(settings.FileBrow);   // not a number: default false
  EXPECT_FALSE(settings.AutoStart);  // hexadecimal zero
  EXPECT_TRUE(settings.ShowLog);     // empty: default true
  EXPECT_TRUE(settings.LogToFile);   // hexadecimal 16
  EXPECT_EQ(settings.AutoStartName, "Custom Name");
  EXPECT_TRUE(settings.FollowLinksOutside);
}

// Save changes only the keys it writes in the file as it stands at save time. Keys it never
// writes, the comment at the top and sections edited meanwhile stay as they are.
TEST_F(SettingsTest, SaveKeepsWhatItDoesNotWrite) {
  writeFileText(ini(),
                "; hand-written\n[Application]\nTitle=Mine\nAutoStartName=Other\nShowLog=1\n"
                "FollowLinksOutside=1\n\n"
                "[Virtual]\n/demo=Some.Application\n");
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.load(settings);
  settings.ShowLog = false;
  settings.AutoStartName = "Changed";   // never written
  settings.FollowLinksOutside = false;  // never written
  // [Virtual] edited by hand while the program runs.
  writeFileText(ini(), readFileText(ini()) + "/new=New.App\n");
  // The save reads the file afresh, so the /new line added after the load is kept.
  ASSERT_TRUE(store.save(settings));

  const wb::ProfileFile file(ini());
  EXPECT_EQ(file.value("Application", "Title"), "Mine");
  EXPECT_EQ(file.value("Application", "AutoStartName"), "Other");
  EXPECT_EQ(file.value("Application", "ShowLog"), "0");
  // FollowLinksOutside stays 1 in the file although the settings turned it off, because save never
  // writes it.
  EXPECT_EQ(file.value("Application", "FollowLinksOutside"), "1");
  EXPECT_EQ(file.value("Virtual", "/new"), "New.App");
  EXPECT_EQ(readFileText(ini()).rfind("; hand-written\n", 0), 0u);
}

TEST_F(SettingsTest, VirtualDocumentsLookupIgnoresCase) {
  // Key lookup ignores case, so /DEMO is the same key as /demo and takes the first value read.
  // Names keep their written case, and blanks around '=' are dropped.
  writeFileText(ini(),
                "[Virtual]\n/demo=Some.Application\n/Other = Other.App\n/DEMO=Second.App\n"
                "[Application]\nBindPort=81\n");
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.access(1, settings);  // only the virtual documents
  // BindPort keeps the empty text of a fresh ServerSettings instead of the file's 81, so mode 1
  // leaves the other fields alone.
  EXPECT_EQ(settings.BindPort, "");

  const wb::VirtualDocList& docs = settings.VirtualDocs;
  const std::vector<std::string> lines{"/demo=Some.Application", "/Other=Other.App",
                                       "/DEMO=Some.Application"};
  EXPECT_EQ(docs.lines(), lines);
  struct Row {
    const char* name;
    const char* identifier;
  } rows[] = {{"/demo", "Some.Application"},
              {"/DEMO", "Some.Application"},
              {"/DeMo", "Some.Application"},
              {"/other", "Other.App"},
              {"/demo/", ""},
              {"demo", ""},
              {"", ""}};
  // Matching takes the whole name and ignores case. A trailing slash, a missing leading slash or
  // an empty name finds nothing and gives an empty identifier.
  for (const Row& row : rows) EXPECT_EQ(docs.lookup(row.name), row.identifier) << row.name;

  // Reloading replaces the list.
  writeFileText(ini(), "[Virtual]\n/x=X.App\n");
  store.access(1, settings);
  EXPECT_EQ(settings.VirtualDocs.size(), 1u);
  EXPECT_EQ(settings.VirtualDocs.lookup("/demo"), "");
}

TEST_F(SettingsTest, OtherModesTouchNoFile) {
  const SettingsStore store(m_location);
  ServerSettings settings = wb::defaultSettings(m_location);
  // Modes 3 and -1 create no settings file.
  store.access(3, settings);
  store.access(-1, settings);
  EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(SettingsTest, BindAddressNoLongerPresent) {
  // The choices start with the all-addresses entry, then loopback, then the given addresses, and
  // index 0 stands for all addresses.
  const std::vector<std::string> choices = wb::bindAddressChoices({"10.0.0.5"});
  ASSERT_EQ(choices, (std::vector<std::string>{"(全部未分配)", "127.0.0.1", "10.0.0.5"}));
  EXPECT_EQ(wb::bindAddressIndex(choices, "10.0.0.5"), 2);
  EXPECT_EQ(wb::bindAddressIndex(choices, "127.0.0.1"), 1);
  EXPECT_EQ(wb::bindAddressIndex(choices, ""), 0);
  // An address not in the list maps to index 0, which is then saved back as the empty text,
  // meaning all addresses.
  EXPECT_EQ(wb::bindAddressIndex(choices, "192.168.9.9"), 0);

  // Loaded, shown as entry 0, saved back as all addresses.
  writeFileText(ini(), "[Application]\nBindIP=192.168.9.9\n");
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.load(settings);
  const int selected = wb::bindAddressIndex(choices, settings.BindIP);
  EXPECT_EQ(selected, 0);
  settings.BindIP = wb::bindAddressOf(choices, selected);
  ASSERT_TRUE(store.save(settings));
  EXPECT_EQ(wb::ProfileFile(ini()).value("Application", "BindIP"), "");
  EXPECT_EQ(wb::bindAddressOf(choices, 2), "10.0.0.5");
  // An index past the end gives an empty address, the same as entry 0.
  EXPECT_EQ(wb::bindAddressOf(choices, 7), "");
}

TEST_F(SettingsTest, AddressChoicesHoldLoopbackOnce) {
  // Loopback appears once. Where the given list holds it, it keeps its place there, and otherwise
  // it is added right after the first entry.
  EXPECT_EQ(wb::bindAddressChoices({"127.0.0.1", "10.0.0.5"}),
            (std::vector<std::string>{"(全部未分配)", "127.0.0.1", "10.0.0.5"}));
  EXPECT_EQ(wb::bindAddressChoices({"10.0.0.5", "127.0.0.1"}),
            (std::vector<std::string>{"(全部未分配)", "10.0.0.5", "127.0.0.1"}));
  EXPECT_EQ(wb::bindAddressChoices({}), (std::vector<std::string>{"(全部未分配)", "127.0.0.1"}));
}

TEST_F(SettingsTest, AutoStartFollowsEveryAccess) {
  // Every access, load or save, applies AutoStart. With it on, the entry exists and its Exec line
  // quotes the program path and passes -s -m.
  writeFileText(ini(), "[Application]\nAutoStart=1\n");
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.access(0, settings);
  ASSERT_TRUE(std::filesystem::exists(entry()));
  EXPECT_NE(readFileText(entry()).find("Exec=\"" + m_location.programPath + "\" -s -m\n"),
            std::string::npos);

  // Deleted by hand: written again at the next access.
  std::filesystem::remove(entry());
  store.access(1, settings);
  EXPECT_TRUE(std::filesystem::exists(entry()));

  // A new name adds a second entry; the old one stays.
  settings.AutoStartName = "Renamed";
  // applyAutoStart writes the entry under the current name only and removes none under an older
  // name.
  store.applyAutoStart(settings);
  EXPECT_TRUE(std::filesystem::exists(entry("Renamed")));
  EXPECT_TRUE(std::filesystem::exists(entry()));

  // Off: the entry of the current name is removed, also by a save.
  settings.AutoStart = false;
  // A save with AutoStart off removes the entry of the current name and writes AutoStart=0.
  store.access(2, settings);
  EXPECT_FALSE(std::filesystem::exists(entry("Renamed")));
  EXPECT_EQ(wb::ProfileFile(ini()).value("Application", "AutoStart"), "0");
}

TEST_F(SettingsTest, UnreadableFileIsNotReplaced) {
  // A folder at the settings path can be neither read nor replaced. Load falls back to the
  // defaults, and save returns false and leaves the folder as it is.
  std::filesystem::create_directories(ini());  // a folder where the file should be
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.access(0, settings);  // defaults, no failure reported
  EXPECT_EQ(settings.BindPort, "80");
  EXPECT_FALSE(store.save(settings));
  EXPECT_TRUE(std::filesystem::is_directory(ini()));
}

}  // namespace

// Defaults are 30 and 60 with no connection cap. Negative or non-numeric values fall back to them,
// blanks around a number are allowed, and zero is a valid cap.
TEST_F(SettingsTest, ServiceLimitsAreReadWithDefaultsAndNeverWritten) {
  struct Case {
    const char* label;
    const char* lines;
    int readTimeout, sendTimeout;
    std::optional<int> maxConnections;
  };
  const Case cases[] = {
      {"absent", "", 30, 60, std::nullopt},
      {"set", "ReadTimeout=2\nSendTimeout= 0 \nMaxConnections=5\n", 2, 0, 5},
      {"zero cap", "MaxConnections=0\n", 30, 60, 0},
      {"not numbers", "ReadTimeout=-1\nSendTimeout=ten\nMaxConnections=3x\n", 30, 60, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeFileText(ini(), std::string("[Application]\n") + c.lines);
    const SettingsStore store(m_location);
    ServerSettings settings;
    store.load(settings);
    EXPECT_EQ(settings.ReadTimeout, c.readTimeout);
    EXPECT_EQ(settings.SendTimeout, c.sendTimeout);
    EXPECT_EQ(settings.MaxConnections, c.maxConnections);
    // Read afresh at a start, whatever the settings held.
    settings.ReadTimeout = 99;
    // reloadServiceLimits reads the limits from the file again, overwriting whatever the settings
    // held.
    store.reloadServiceLimits(settings);
    EXPECT_EQ(settings.ReadTimeout, c.readTimeout);

    ASSERT_TRUE(store.save(settings));
    const wb::ProfileFile file(ini());
    // Save writes a limit key only where the file already had it.
    EXPECT_EQ(file.value("Application", "ReadTimeout").has_value(),
              std::string(c.lines).find("ReadTimeout") != std::string::npos);
    EXPECT_EQ(file.value("Application", "MaxConnections").has_value(),
              std::string(c.lines).find("MaxConnections") != std::string::npos);
  }
}

namespace {

using wb::SettingsLocation;
using wb::testing::ScopedEnv;

TEST_F(SettingsTest, OverridesShowButTheFileKeepsItsValues) {
  // Overrides replace what load shows, but a save writes none of their keys. The file keeps 81 and
  // /srv/site, BindIP stays absent, and other keys such as ShowLog are still saved.
  writeFileText(ini(), "[Application]\nBindPort=81\nSiteRoot=/srv/site\nShowLog=1\n");
  m_location.overrides.BindIP = "127.0.0.1";
  m_location.overrides.BindPort = "9090";
  m_location.overrides.SiteRoot = "/tmp/other";
  const SettingsStore store(m_location);
  ServerSettings settings;
  store.access(0, settings);
  EXPECT_EQ(settings.BindIP, "127.0.0.1");
  EXPECT_EQ(settings.BindPort, "9090");
  EXPECT_EQ(settings.SiteRoot, "/tmp/other");

  // A port changed during the run is not saved either while an override for it is set.
  settings.BindPort = "9191";  // typed into the window during the run
  settings.ShowLog = false;
  ASSERT_TRUE(store.save(settings));
  const wb::ProfileFile file(ini());
  EXPECT_EQ(file.value("Application", "BindIP"), std::nullopt);
  EXPECT_EQ(file.value("Application", "BindPort"), "81");
  EXPECT_EQ(file.value("Application", "SiteRoot"), "/srv/site");
  EXPECT_EQ(file.value("Application", "ShowLog"), "0");
}

TEST(SettingsLayout, InstalledUseKeepsEverythingInTheUsersFolders) {
  // installedLayout puts the settings under XDG_CONFIG_HOME in a folder named after the program,
  // the logs under XDG_STATE_HOME, and the sample site under share next to the program's bin
  // folder.
  const ScopedEnv home("HOME", "/home/me");
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    const ScopedEnv state("XDG_STATE_HOME", "/st");
    const SettingsLocation location = SettingsLocation::installedLayout("/usr/bin/httpserver");
    EXPECT_TRUE(location.installed);
    EXPECT_EQ(location.settingsFile, "/cfg/httpserver/httpserver.ini");
    EXPECT_EQ(location.defaultLogFolder, "/st/httpserver/Log");
    EXPECT_EQ(location.sampleSite, "/usr/share/httpserver/Web");
    // The autostart entry and the rest follow the program's real path.
    EXPECT_EQ(location.programPath, "/usr/bin/httpserver");
    EXPECT_EQ(location.autostartFolder, "/cfg/autostart");
  }
  // With the XDG variables unset, HOME/.config and HOME/.local/state are used. The name is the
  // program file name without its extension, so "server.bin" gives "server".
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv state("XDG_STATE_HOME", nullptr);
  const SettingsLocation location = SettingsLocation::installedLayout("/opt/x/server.bin");
  EXPECT_EQ(location.settingsFile, "/home/me/.config/server/server.ini");
  EXPECT_EQ(location.defaultLogFolder, "/home/me/.local/state/server/Log");
  EXPECT_EQ(location.defaultSiteRoot, "/home/me/Public");  // no user-dirs.dirs here

  const wb::ServerSettings defaults = wb::defaultSettings(location);
  EXPECT_EQ(defaults.SiteRoot, "/home/me/Public");
  EXPECT_EQ(defaults.LogFilePath, "/home/me/.local/state/server/Log");
}

TEST(SettingsLayout, ProgramFolderDecidesTheLayout) {
  wb::testing::ScratchFolder folder;
  // A program in an ordinary folder gets the portable layout, with the settings file and Web
  // beside it, and its default port follows the process's port privilege.
  const SettingsLocation portable = SettingsLocation::forProgram(folder / "httpserver");
  EXPECT_FALSE(portable.installed);
  EXPECT_EQ(portable.settingsFile, folder / "httpserver.ini");
  EXPECT_EQ(wb::defaultSettings(portable).SiteRoot, folder / "Web");
  EXPECT_EQ(portable.defaultPort, wb::defaultListenPort(wb::PortPrivilege::ofProcess()));

  const ScopedEnv config("XDG_CONFIG_HOME", folder / "cfg");
  // The same call for a program in /usr/bin gives the installed layout.
  const SettingsLocation installed = SettingsLocation::forProgram("/usr/bin/httpserver");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.settingsFile, folder / "cfg/httpserver/httpserver.ini");
}

// An installed program's first start as a new user: the Public folder is
// made with the sample start page, the log folder too, and the settings
// file lands in its own folder. A Public folder that exists is the user's
// and stays as it is.
TEST(SettingsLayout, InstalledFirstStartProvidesTheFolders) {
  wb::ScopedCodePage page{wb::CodePage::utf8()};
  wb::testing::ScratchFolder root;
  std::filesystem::create_directories(root / "usr/share/httpserver/Web");
  writeFileText(root / "usr/share/httpserver/Web/index.htm", "<p>sample</p>");
  // HOME points into the scratch folder, so the first-start folders are made there.
  const ScopedEnv home("HOME", root / "home");
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv state("XDG_STATE_HOME", nullptr);
  std::filesystem::create_directories(root / "home");

  // Load makes Public with the sample page, and the log folder as well. The settings file is
  // checked only after save has written it.
  const SettingsStore store(SettingsLocation::installedLayout(root / "usr/bin/httpserver"));
  ServerSettings settings;
  store.load(settings);
  EXPECT_EQ(settings.SiteRoot, root / "home/Public");
  EXPECT_EQ(readFileText(root / "home/Public/index.htm"), "<p>sample</p>");
  EXPECT_TRUE(std::filesystem::is_directory(root / "home/.local/state/httpserver/Log"));
  ASSERT_TRUE(store.save(settings));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "home/.config/httpserver/httpserver.ini"));

  // The user's own page survives the next start.
  writeFileText(root / "home/Public/index.htm", "mine");
  // The sample page is copied only when Public is made, so the user's page stays.
  store.load(settings);
  EXPECT_EQ(readFileText(root / "home/Public/index.htm"), "mine");

  // A Public folder that is there already gets nothing.
  std::filesystem::remove_all(root / "home/Public");
  // A Public folder that already exists gets no sample page, even when it has no index.htm.
  std::filesystem::create_directories(root / "home/Public/docs");
  store.load(settings);
  EXPECT_FALSE(std::filesystem::exists(root / "home/Public/index.htm"));
}

TEST(SettingsLayout, PortableUseCreatesNoFolders) {
  wb::testing::ScratchFolder folder;
  // Loading with portableLayout creates neither a Web nor a Log folder.
  const SettingsStore store(SettingsLocation::portableLayout(folder / "httpserver"));
  ServerSettings settings;
  store.load(settings);
  EXPECT_FALSE(std::filesystem::exists(folder / "Web"));
  EXPECT_FALSE(std::filesystem::exists(folder / "Log"));
}

}  // namespace
