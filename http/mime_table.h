// SPDX-License-Identifier: MIT
// THtMimeTable: file-name extension to MIME type, built in plus the system's
// /etc/mime.types registrations.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/exception.h"

// AddPair was given an empty extension or type, or an extension the table
// already holds.
WB_DECLARE_EXCEPTION(EHtMimeTableError, EHtException);

// Extension to type table. Filled once (normally by the constructor), then
// read-only: TypeOfFile, ExtensionList and TypeList may be called from any
// number of threads at once as long as nobody calls a non-const member.
class THtMimeTable {
 public:
  static constexpr std::string_view kSystemRegistrations = "/etc/mime.types";
  static constexpr std::string_view kDefaultType = "application/octet-stream";

  // Creates an empty table and, when fill is true, runs FillTable.
  // registrationsPath names the mime.types file read by DefaultPairs; a
  // missing or unreadable file means the built-in lines alone.
  explicit THtMimeTable(bool fill = true,
                        std::string registrationsPath = std::string(kSystemRegistrations));

  // Loads DefaultPairs with the separator "=" when the table is empty;
  // does nothing otherwise.
  void FillTable();

  // When lines is empty: appends the 136 built-in "ext=type" lines, then sets
  // the line of every extension registered in the mime.types file (replacing
  // the first line for that extension, ignoring case, or appending one), so
  // registrations win over built-ins and later registrations over earlier.
  // A non-empty lines is left alone.
  void DefaultPairs(std::vector<std::string>& lines) const;

  // Replaces the contents by the pairs of lines, each split at the first
  // separator. Lines with an empty extension or type, or an extension
  // already loaded (after the "." is supplied), are skipped.
  void LoadPairs(const std::vector<std::string>& lines, std::string_view separator = "=");

  // Adds one pair, both lower-cased; a "." is put in front of an extension
  // without one. Throws EHtMimeTableError "Extension is empty", "Mimetype is
  // empty" or "Extension already exits".
  void AddPair(std::string_view extension, std::string_view type);

  // The type for the extension of fileName's last path element (from its
  // last "." on, any letter case): "index.HTM" gives "text/html",
  // "a.tar.gz" the type of ".gz". Unknown or missing extensions give
  // kDefaultType. The reference stays valid while the table lives unchanged.
  const std::string& TypeOfFile(std::string_view fileName) const;

  // Extensions (lower case, with ".") and their types, in insertion order.
  const std::vector<std::string>& ExtensionList() const noexcept { return m_extensions; }
  const std::vector<std::string>& TypeList() const noexcept { return m_types; }

  const std::string& RegistrationsPath() const noexcept { return m_registrationsPath; }

 private:
  std::string m_registrationsPath;
  std::vector<std::string> m_extensions;
  std::vector<std::string> m_types;
  std::unordered_map<std::string, std::size_t> m_index;  // extension -> position
};
