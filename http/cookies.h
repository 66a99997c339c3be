// SPDX-License-Identifier: MIT
// Cookie items and the cookie collections of the request and response
// records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A cookie: name and value, and the attributes a "Set-Cookie" text may carry.
class THtNetscapeCookie {
 public:
  virtual ~THtNetscapeCookie() = default;

  std::string CookieText;   // the text the item was last set from
  std::string CookieName;   // before the first "=" of the first part
  std::string CookieValue;  // after that "="; further "=" belong to it
  std::string Path;
  std::string Domain;
  std::string Expires;
  bool Secure = false;
  std::int64_t MaxAge = -1;  // -1: none
  std::string Version;
  std::string Comment;

  // Fills the item from text; does nothing when text equals CookieText. The
  // part before the first ";" gives name and value (no "=": both empty;
  // blanks are kept); the attributes are reset and then read from the
  // ";"-separated parts after it (path, domain, expires, max-age, version,
  // comment, secure; names in any case).
  void SetCookieText(std::string_view text);
};

class THtCookieRFC2109 : public THtNetscapeCookie {};
class THtServerCookie : public THtCookieRFC2109 {};

// An owned, ordered collection of cookies; names may repeat or be empty.
// A collection belongs to one record on one thread.
class THtCookies {
 public:
  virtual ~THtCookies() = default;

  // Appends a new THtCookieRFC2109 set from text with SetCookieText.
  THtCookieRFC2109& AddFromText(std::string_view text);
  std::int64_t Count() const { return static_cast<std::int64_t>(m_items.size()); }
  // The item at the 0-based index (std::out_of_range outside the list).
  THtNetscapeCookie& Items(std::int64_t index) {
    return *m_items.at(static_cast<std::size_t>(index));
  }
  const THtNetscapeCookie& Items(std::int64_t index) const {
    return *m_items.at(static_cast<std::size_t>(index));
  }
  void Clear() { m_items.clear(); }

 private:
  std::vector<std::unique_ptr<THtNetscapeCookie>> m_items;
};

class THtServerCookies : public THtCookies {};
