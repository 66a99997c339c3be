// SPDX-License-Identifier: MIT
// Filling cookie items from cookie texts.
#include "http/cookies.h"

#include "http/text_routines.h"

void THtNetscapeCookie::SetCookieText(std::string_view text) {
  // Setting the same text again leaves every field as it is, including fields changed since the
  // last call.
  if (text == CookieText) return;
  CookieText = std::string(text);

  std::string rest(text);
  // rest keeps everything after the first ";" for the attribute loop below.
  std::string nameValue = TakeToken(rest, ";");
  const std::size_t eq = nameValue.find('=');
  if (eq == std::string::npos) {
    CookieName.clear();
    CookieValue.clear();
  } else {
    CookieName = nameValue.substr(0, eq);
    CookieValue = nameValue.substr(eq + 1);
  }

  // Reset so that attributes absent from the new text keep no old values.
  Path.clear();
  Domain.clear();
  Expires.clear();
  Secure = false;
  MaxAge = -1;
  Version.clear();
  Comment.clear();
  while (!rest.empty()) {
    std::string attribute = TakeToken(rest, ";");
    // An attribute without "=", such as Secure, yields its whole text as key and an empty value.
    std::string key = wb::lowerAscii(wb::trimText(TakeToken(attribute, "=")));
    std::string value = wb::trimText(attribute);
    // Unknown keys are ignored, and an unreadable max-age becomes -1.
    if (key == "path")
      Path = value;
    else if (key == "domain")
      Domain = value;
    else if (key == "expires")
      Expires = value;
    else if (key == "version")
      Version = value;
    else if (key == "comment")
      Comment = value;
    else if (key == "secure")
      Secure = true;
    else if (key == "max-age")
      MaxAge = wb::parseDecimal(value).value_or(-1);
  }
}

THtCookieRFC2109& THtCookies::AddFromText(std::string_view text) {
  auto item = std::make_unique<THtCookieRFC2109>();
  THtCookieRFC2109& ref = *item;
  // Items are held through unique_ptr, so ref stays valid when later pushes grow the vector.
  m_items.push_back(std::move(item));
  ref.SetCookieText(text);
  return ref;
}
