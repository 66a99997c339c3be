// SPDX-License-Identifier: MIT
// THtMimeTable: the built-in extension list, the mime.types reader and the
// hashed lookup.
#include "http/mime_table.h"

#include <array>
#include <fstream>
#include <sstream>

#include "http/text_routines.h"

namespace {

// Kept in this order: where an extension repeats (".xml", ".xbm"), the first
// line wins.
constexpr std::array<std::string_view, 136> kBuiltInPairs = {
    ".aiff=audio/x-aiff",
    ".au=audio/basic",
    ".mid=midi/mid",
    ".mp3=audio/x-mpg",
    ".m3u=audio/x-mpegurl",
    ".qcp=audio/vnd.qcelp",
    ".ra=audio/x-realaudio",
    ".wav=audio/x-wav",
    ".gsm=audio/x-gsm",
    ".wax=audio/x-ms-wax",
    ".wma=audio/x-ms-wma",
    ".ram=audio/x-pn-realaudio",
    ".mjf=audio/x-vnd.AudioExplosion.MjuiceMediaFile",
    ".bmp=image/bmp",
    ".gif=image/gif",
    ".jpg=image/jpeg",
    ".jpeg=image/jpeg",
    ".jpe=image/jpeg",
    ".pict=image/x-pict",
    ".png=image/x-png",
    ".svg=image/svg-xml",
    ".tif=image/x-tiff",
    ".rf=image/vnd.rn-realflash",
    ".rp=image/vnd.rn-realpix",
    ".ico=image/x-icon",
    ".art=image/x-jg",
    ".pntg=image/x-macpaint",
    ".qtif=image/x-quicktime",
    ".sgi=image/x-sgi",
    ".targa=image/x-targa",
    ".xbm=image/xbm",
    ".psd=image/x-psd",
    ".pnm=image/x-portable-anymap",
    ".pbm=image/x-portable-bitmap",
    ".pgm=image/x-portable-graymap",
    ".ppm=image/x-portable-pixmap",
    ".rgb=image/x-rgb",
    ".xbm=image/x-xbitmap",
    ".xpm=image/x-xpixmap",
    ".xwd=image/x-xwindowdump",
    ".323=text/h323",
    ".xml=text/xml",
    ".uls=text/iuls",
    ".txt=text/plain",
    ".rtx=text/richtext",
    ".wsc=text/scriptlet",
    ".rt=text/vnd.rn-realtext",
    ".htt=text/webviewhtml",
    ".htc=text/x-component",
    ".vcf=text/x-vcard",
    ".avi=video/x-msvideo",
    ".flc=video/flc",
    ".mpeg=video/x-mpeg2a",
    ".mov=video/quicktime",
    ".rv=video/vnd.rn-realvideo",
    ".ivf=video/x-ivf",
    ".wm=video/x-ms-wm",
    ".wmp=video/x-ms-wmp",
    ".wmv=video/x-ms-wmv",
    ".wmx=video/x-ms-wmx",
    ".wvx=video/x-ms-wvx",
    ".rms=video/vnd.rn-realvideo-secure",
    ".asx=video/x-ms-asf-plugin",
    ".movie=video/x-sgi-movie",
    ".wmd=application/x-ms-wmd",
    ".wms=application/x-ms-wms",
    ".wmz=application/x-ms-wmz",
    ".p12=application/x-pkcs12",
    ".p7b=application/x-pkcs7-certificates",
    ".p7r=application/x-pkcs7-certreqresp",
    ".qtl=application/x-quicktimeplayer",
    ".rtsp=application/x-rtsp",
    ".swf=application/x-shockwave-flash",
    ".sit=application/x-stuffit",
    ".tar=application/x-tar",
    ".man=application/x-troff-man",
    ".urls=application/x-url-list",
    ".zip=application/x-zip-compressed",
    ".cdf=application/x-cdf",
    ".fml=application/x-file-mirror-list",
    ".fif=application/fractals",
    ".spl=application/futuresplash",
    ".hta=application/hta",
    ".hqx=application/mac-binhex40",
    ".doc=application/msword",
    ".pdf=application/pdf",
    ".p10=application/pkcs10",
    ".p7m=application/pkcs7-mime",
    ".p7s=application/pkcs7-signature",
    ".cer=application/x-x509-ca-cert",
    ".crl=application/pkix-crl",
    ".ps=application/postscript",
    ".sdp=application/x-sdp",
    ".setpay=application/set-payment-initiation",
    ".setreg=application/set-registration-initiation",
    ".smil=application/smil",
    ".ssm=application/streamingmedia",
    ".xfdf=application/vnd.adobe.xfdf",
    ".fdf=application/vnd.fdf",
    ".xls=application/x-msexcel",
    ".sst=application/vnd.ms-pki.certstore",
    ".pko=application/vnd.ms-pki.pko",
    ".cat=application/vnd.ms-pki.seccat",
    ".stl=application/vnd.ms-pki.stl",
    ".rmf=application/vnd.rmf",
    ".rm=application/vnd.rn-realmedia",
    ".rnx=application/vnd.rn-realplayer",
    ".rjs=application/vnd.rn-realsystem-rjs",
    ".rmx=application/vnd.rn-realsystem-rmx",
    ".rmp=application/vnd.rn-rn_music_package",
    ".rsml=application/vnd.rn-rsml",
    ".vsl=application/x-cnet-vsl",
    ".z=application/x-compress",
    ".tgz=application/x-compressed",
    ".dir=application/x-director",
    ".gz=application/x-gzip",
    ".uin=application/x-icq",
    ".hpf=application/x-icq-hpf",
    ".pnq=application/x-icq-pnq",
    ".scm=application/x-icq-scm",
    ".ins=application/x-internet-signup",
    ".iii=application/x-iphone",
    ".latex=application/x-latex",
    ".nix=application/x-mix-transfer",
    ".wbmp=image/vnd.wap.wbmp",
    ".wml=text/vnd.wap.wml",
    ".wmlc=application/vnd.wap.wmlc",
    ".wmls=text/vnd.wap.wmlscript",
    ".wmlsc=application/vnd.wap.wmlscriptc",
    ".css=text/css",
    ".htm=text/html",
    ".html=text/html",
    ".shtml=server-parsed-html",
    ".xml=text/xml",
    ".sgm=text/sgml",
    ".sgml=text/sgml",
};

// Puts a dot before a bare extension ("txt" becomes ".txt"); a text already dotted, or empty, is
// returned as it is, so callers check the size themselves.
std::string withDot(std::string ext) {
  if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
  return ext;
}

// "Setting the line" of an extension over a list of "ext=type" lines: the
// first line for it (ignoring case) is replaced, or a line is appended.
class PairLines {
 public:
  // Maps each lowercased extension to the index of its first line; try_emplace keeps the earlier
  // index on a repeat, so of the two ".xbm" lines only the first is ever replaced. A line without
  // "=" is keyed by its whole text.
  explicit PairLines(std::vector<std::string>& lines) : m_lines(lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      m_first.try_emplace(wb::lowerAscii(lines[i].substr(0, lines[i].find('='))), i);
    }
  }

  // Passing m_lines.size() as the candidate index is what lets a new extension's index be exactly
  // the slot push_back fills; a known one overwrites its first line, so a registration takes
  // precedence over the built-in pair, since LoadPairs keeps the first line of each extension.
  void set(const std::string& ext, const std::string& type) {
    std::string line = ext + "=" + type;
    auto [it, added] = m_first.try_emplace(wb::lowerAscii(ext), m_lines.size());
    if (added) {
      m_lines.push_back(std::move(line));
    } else {
      m_lines[it->second] = std::move(line);
    }
  }

 private:
  // The caller's vector, which set appends to: it must outlive this object.
  std::vector<std::string>& m_lines;
  std::unordered_map<std::string, std::size_t> m_first;
};

// mime.types: a type followed by its extensions, blank separated; "#" starts
// a comment. Tokens that would break the "ext=type" line form are skipped.
void applyRegistrations(const std::string& path, PairLines& pairs) {
  // A file that cannot be opened makes the first getline fail, so the lines stay as they were.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream tokens(line);
    std::string type;
    // The first token is the type; a blank or comment-only line, or a type holding "=", skips the
    // whole line.
    if (!(tokens >> type) || type.find('=') != std::string::npos) continue;
    std::string ext;
    while (tokens >> ext) {
      // TypeOfFile looks only past the last "/", so an extension holding one could never be found.
      if (ext.find_first_of("=/\\") != std::string::npos) continue;
      ext = withDot(std::move(ext));
      // A lone "." token becomes "." and is dropped here.
      if (ext.size() > 1) pairs.set(ext, type);
    }
  }
}

}  // namespace

// With fill false the table stays empty until FillTable or LoadPairs is called.
THtMimeTable::THtMimeTable(bool fill, std::string registrationsPath)
    : m_registrationsPath(std::move(registrationsPath)) {
  if (fill) FillTable();
}

void THtMimeTable::FillTable() {
  // Once the table holds any pair this returns at once, so a second call does not reread the
  // registrations file; LoadPairs is the way to replace the table.
  if (!m_extensions.empty()) return;
  std::vector<std::string> lines;
  DefaultPairs(lines);
  LoadPairs(lines, "=");
}

void THtMimeTable::DefaultPairs(std::vector<std::string>& lines) const {
  // Only an empty vector is filled: the built-in pairs in order, then the registrations file
  // applied over them.
  if (!lines.empty()) return;
  lines.assign(kBuiltInPairs.begin(), kBuiltInPairs.end());
  PairLines pairs(lines);
  applyRegistrations(m_registrationsPath, pairs);
}

// Replaces the whole table: it is cleared first, and an empty separator leaves it empty. Each line
// is cut at the first separator, e.g. "TXT=text/plain" gives ".txt" and "text/plain"; a line
// without the separator, or with nothing before it, is skipped.
void THtMimeTable::LoadPairs(const std::vector<std::string>& lines, std::string_view separator) {
  m_extensions.clear();
  m_types.clear();
  m_index.clear();
  if (separator.empty()) return;
  for (const std::string& line : lines) {
    const auto cut = line.find(separator);
    if (cut == std::string::npos || cut == 0) continue;
    const std::string ext = withDot(wb::lowerAscii(std::string_view(line).substr(0, cut)));
    const std::string_view type = std::string_view(line).substr(cut + separator.size());
    // The first line of an extension wins, and checking here keeps AddPair from throwing on the
    // repeated ".xml" and ".xbm" lines.
    if (type.empty() || m_index.contains(ext)) continue;
    AddPair(ext, type);
  }
}

// m_index maps each extension to its position in m_extensions and m_types, which grow together and
// so always have the same length. The emptiness check comes before withDot, so an extension of "."
// alone is accepted.
void THtMimeTable::AddPair(std::string_view extension, std::string_view type) {
  std::string ext = wb::lowerAscii(extension);
  // A duplicate or empty argument throws before anything is stored, so a failed call leaves the
  // table unchanged.
  if (ext.empty()) throw EHtMimeTableError("Extension is empty");
  if (type.empty()) throw EHtMimeTableError("Mimetype is empty");
  ext = withDot(std::move(ext));
  if (m_index.contains(ext)) throw EHtMimeTableError("Extension already exits");
  m_index.emplace(ext, m_extensions.size());
  m_extensions.push_back(std::move(ext));
  // The type is stored lowercased, whatever case it was given in.
  m_types.push_back(wb::lowerAscii(type));
}

// The extension is the last dot and what follows it, taken from the last path element only. For
// example, "docs/Report.PDF" gives "Report.PDF", then ".pdf", then its type. "dir.d/readme" has no
// dot in its element, so it gets the default type. The reference returned points into the table or
// at a static string, and holds only until the table is loaded again.
const std::string& THtMimeTable::TypeOfFile(std::string_view fileName) const {
  static const std::string defaultType(kDefaultType);
  const auto slash = fileName.find_last_of('/');
  const std::string_view element =
      slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const auto dot = element.rfind('.');
  if (dot == std::string_view::npos) return defaultType;
  // No refill on a miss: the table never empties after its fill, and a
  // lookup must stay read-only for concurrent callers.
  const auto it = m_index.find(wb::lowerAscii(element.substr(dot)));
  return it == m_index.end() ? defaultType : m_types[it->second];
}
