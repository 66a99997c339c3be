// SPDX-License-Identifier: MIT
// The multipart/form-data reader: the same result for any chunking,
// lookalike delimiters kept as data, malformed bodies refused.
#include "app/multipart_reader.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace wb {
namespace {

using namespace std::string_literals;
using State = MultipartReader::State;
using Error = MultipartReader::Error;

// Writes what it receives as a trace: "<name=n file=f type=t>data|" per part
// ("file=" only for file fields); data pieces are joined.
class TraceSink : public MultipartSink {
 public:
  // Records the part's header in the trace. The file name goes in whenever hasFileName is set, so
  // filename="" still leaves " file=" (the unchosen-field row). Returning true lets the reader go
  // on.
  bool beginPart(const MultipartPart& part) override {
    m_trace += "<name=" + part.name;
    if (part.hasFileName) m_trace += " file=" + part.fileName;
    if (!part.contentType.empty()) m_trace += " type=" + part.contentType;
    m_trace += ">";
    return true;
  }
  // Every data piece must be non-empty. Returns false once the running total passes m_stopAfter.
  // For example, with a limit of 4 and one byte per feed, the fifth byte makes the total 5 > 4 and
  // is refused after it has already been traced.
  bool partData(std::string_view bytes) override {
    EXPECT_FALSE(bytes.empty());
    m_trace += bytes;
    m_dataBytes += bytes.size();
    return m_dataBytes <= m_stopAfter;
  }
  // A part whose closing delimiter never arrives gets no "|", as in the "cut inside the data" row.
  bool endPart() override {
    m_trace += "|";
    return true;
  }

  std::string m_trace;
  // Data bytes summed over all parts; the streaming test compares it with the bytes fed.
  std::size_t m_dataBytes = 0;
  // SIZE_MAX means the sink never refuses data.
  std::size_t m_stopAfter = SIZE_MAX;
};

// Holds the whole result of a read so one EXPECT_EQ can compare state, error and trace together.
struct Outcome {
  State state;
  Error error;
  std::string trace;
  bool operator==(const Outcome&) const = default;
};

// gtest calls this to print an Outcome in failure messages. The enums are printed as their integer
// values.
void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "state " << static_cast<int>(o.state) << " error " << static_cast<int>(o.error)
       << " trace \"" << o.trace << "\"";
}

// Feeds body in pieces of `piece` bytes (0: all at once), then finishes.
Outcome readInPieces(std::string_view boundary, std::string_view body, std::size_t piece) {
  TraceSink sink;
  MultipartReader reader(boundary, sink);
  // A piece of 0 becomes the whole body, giving a single feed. For an empty body the loop never
  // runs, so only finish() is called.
  if (piece == 0) piece = std::max<std::size_t>(body.size(), 1);
  // substr clips the last piece to what is left. A 20-byte body in pieces of 7 is fed as 7, 7 and
  // 6 bytes.
  for (std::size_t pos = 0; pos < body.size(); pos += piece) reader.feed(body.substr(pos, piece));
  // finish() is what turns a body that stops before its closing delimiter into Truncated. Without
  // it the reader would still be mid-read.
  reader.finish();
  return {reader.state(), reader.error(), sink.m_trace};
}

// Splits body once at every position.
Outcome readSplitAt(std::string_view boundary, std::string_view body, std::size_t at) {
  TraceSink sink;
  MultipartReader reader(boundary, sink);
  // `at` ranges from 0 to the body size, so one of the two feeds can be empty. The reader has to
  // accept that.
  reader.feed(body.substr(0, at));
  reader.feed(body.substr(at));
  reader.finish();
  return {reader.state(), reader.error(), sink.m_trace};
}

struct BodyRow {
  const char* label;
  std::string body;  // boundary "XyZ"
  State state;
  Error error;
  std::string trace;
};

// Every row uses the boundary "XyZ", so each delimiter is "--XyZ" at a line start. For failing
// rows, the trace shows the sink calls made before the failure. For example, "cut after a
// delimiter" has already ended its part ("|") but lacks the CRLF or "--" that must follow.
const BodyRow kBodies[] = {
    {"one file as a browser sends it",
     "--XyZ\r\n"
     "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
     "Content-Type: text/plain\r\n\r\n"
     "hello\r\n--XyZ--\r\n",
     State::Done, Error::None, "<name=file file=a.txt type=text/plain>hello|"},
    {"two files and a field",
     "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"1.bin\"\r\n\r\n"
     "\x00\x01\xff\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
     "filename=\"2.bin\"\r\n\r\n"
     "second\r\n--XyZ\r\nContent-Disposition: form-data; name=note\r\n\r\nplain text\r\n--XyZ--"s,
     State::Done, Error::None,
     "<name=file file=1.bin>\x00\x01\xff|<name=file file=2.bin>second|<name=note>plain text|"s},
    {"empty file and an unchosen file field",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"empty\"\r\n\r\n\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n"
     "Content-Type: application/octet-stream\r\n\r\n\r\n--XyZ--\r\n",
     State::Done, Error::None, "<name=f file=empty>|<name=f file= type=application/octet-stream>|"},
    {"CRLF and lookalikes inside the data",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n"
     "line 1\r\nline 2\r\n\r\n--XY\r\n--Xy\r\n--\r\n-XyZ\r\n\r\r\n--X\n--XyZ a--XyZ\r\r\r\n--XyZ--",
     State::Done, Error::None,
     "<name=f file=x>line 1\r\nline 2\r\n\r\n--XY\r\n--Xy\r\n--\r\n-XyZ\r\n\r\r\n--X\n--XyZ "
     "a--XyZ\r\r|"},
    {"data that is only a CR",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n\r\r\n--XyZ--", State::Done,
     Error::None, "<name=f>\r|"},
    {"preamble, padding and epilogue",
     "This is the preamble, --XyZ not at a line start.\r\n--XyZ \t\r\n"
     "Content-Disposition: form-data; name=\"a\"\r\n\r\nA\r\n--XyZ--  \r\nepilogue\r\n--XyZ\r\nx",
     State::Done, Error::None, "<name=a>A|"},
    {"headers in any case, LF line ends, other headers ignored",
     "--XyZ\r\ncontent-disposition: FORM-DATA; NAME=\"n\" ; FileName=f.txt\n"
     "X-Extra: 1\ncontent-type:  image/png \n\nbytes\r\n--XyZ--",
     State::Done, Error::None, "<name=n file=f.txt type=image/png>bytes|"},
    {"quoted file names: escapes, percent signs, backslashes",
     "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"say \\\"hi\\\".txt\"\r\n\r\n"
     "1\r\n--XyZ\r\nContent-Disposition: form-data; name=\"b\"; "
     "filename=\"%22q%22;x=y.txt\"\r\n\r\n"
     "2\r\n--XyZ\r\nContent-Disposition: form-data; name=\"c\"; filename=\"C:\\dir\\c.txt\"\r\n\r\n"
     "3\r\n--XyZ--",
     State::Done, Error::None,
     "<name=a file=say \"hi\".txt>1|<name=b file=%22q%22;x=y.txt>2|<name=c file=C:\\dir\\c.txt>3|"},
    {"filename* wins over filename",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename*=UTF-8''%E6%8A%A5.txt; "
     "filename=\"fallback.txt\"\r\n\r\nx\r\n--XyZ--",
     State::Done, Error::None, "<name=f file=报.txt>x|"},
    {"a filename* in another charset is ignored",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"; "
     "filename*=ISO-8859-1''%E4.txt\r\n\r\nx\r\n--XyZ--",
     State::Done, Error::None, "<name=f file=a.txt>x|"},
    {"no parts", "--XyZ--\r\n", State::Done, Error::None, ""},
    {"empty body", "", State::Failed, Error::NoDelimiter, ""},
    {"no delimiter", "just text --XyZ\r\n", State::Failed, Error::NoDelimiter, ""},
    {"cut inside the data",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\npartial\r\n--Xy", State::Failed,
     Error::Truncated, "<name=f>partial"},
    {"cut after a delimiter",
     "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--XyZ", State::Failed,
     Error::Truncated, "<name=f>x|"},
    {"cut in the headers", "--XyZ\r\nContent-Disposition: form-da", State::Failed, Error::Truncated,
     ""},
    {"delimiter running on", "--XyZabc\r\n", State::Failed, Error::BadDelimiter, ""},
    {"delimiter with one dash", "--XyZ-\r\n", State::Failed, Error::BadDelimiter, ""},
    {"delimiter line with text after blanks", "--XyZ  x\r\n", State::Failed, Error::BadDelimiter,
     ""},
    {"delimiter with a bare LF", "--XyZ\nContent-Disposition: form-data; name=a\n\n", State::Failed,
     Error::BadDelimiter, ""},
    {"no Content-Disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
     State::Failed, Error::NoDisposition, ""},
    {"disposition without a name",
     "--XyZ\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nx\r\n--XyZ--", State::Failed,
     Error::NoDisposition, ""},
    {"disposition other than form-data",
     "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--XyZ--", State::Failed,
     Error::NoDisposition, ""},
    {"header line without a colon", "--XyZ\r\nContent-Disposition form-data\r\n\r\n", State::Failed,
     Error::BadHeader, ""},
    {"folded header line",
     "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"a\"\r\n\r\nx\r\n--XyZ--", State::Failed,
     Error::BadHeader, ""},
    {"unclosed quote",
     "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"x\r\n\r\nx\r\n--XyZ--",
     State::Failed, Error::BadHeader, ""},
    {"control byte in a header", "--XyZ\r\nContent-Type: a\x01z\r\n\r\n", State::Failed,
     Error::BadHeader, ""},
    {"headers too long", "--XyZ\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", State::Failed,
     Error::HeaderTooLong, ""},
    {"many header lines too long",
     [] {
       // Each line is only 14 bytes, so HeaderTooLong here can come only from the size of the
       // whole header block. The row above reaches the same error with one long line.
       std::string body = "--XyZ\r\n";
       // 2000 lines of "X-Line: 0123\r\n" add up to 28000 bytes.
       for (int i = 0; i < 2000; ++i) body += "X-Line: 0123\r\n";
       return body + "\r\n";
     }(),
     State::Failed, Error::HeaderTooLong, ""},
};

// Each body must give the same outcome whether fed whole, byte by byte, in 7-byte pieces, or split
// once at every position from 0 to its end.
TEST(MultipartReader, AnyChunkingGivesTheSameResult) {
  for (const BodyRow& row : kBodies) {
    SCOPED_TRACE(row.label);
    const Outcome expected{row.state, row.error, row.trace};
    EXPECT_EQ(readInPieces("XyZ", row.body, 0), expected) << "all at once";
    EXPECT_EQ(readInPieces("XyZ", row.body, 1), expected) << "byte by byte";
    EXPECT_EQ(readInPieces("XyZ", row.body, 7), expected) << "7 bytes at a time";
    // Only the two header-limit rows are longer than 1000 bytes. They skip the per-position split,
    // which would read the whole body once per position.
    if (row.body.size() > 1000) continue;
    // ASSERT ends the test at the first split position that fails.
    for (std::size_t at = 0; at <= row.body.size(); ++at)
      ASSERT_EQ(readSplitAt("XyZ", row.body, at), expected) << "split at " << at;
  }
}

TEST(MultipartReader, DataFlowsBeforeThePartEnds) {
  // A part of 4 MiB fed in 64 KiB pieces: the sink has every byte but the
  // few that might start a delimiter as soon as each piece is fed, so the
  // reader holds no part in memory.
  TraceSink sink;
  // With boundary "b", the reader looks for CRLF "--b" inside data.
  MultipartReader reader("b", sink);
  ASSERT_EQ(reader.feed("--b\r\nContent-Disposition: form-data; name=f; filename=big\r\n\r\n"),
            State::Reading);
  std::string piece(64 * 1024, 'd');
  piece.back() = '\r';  // a possible delimiter start, held back
  std::size_t fed = 0;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(reader.feed(piece), State::Reading);
    fed += piece.size();
    // The next piece starts with 'd', which shows the held CR was not a delimiter, so it is
    // released. Only the newest trailing CR stays held, leaving the count one short of the bytes
    // fed.
    EXPECT_EQ(sink.m_dataBytes, fed - 1);
  }
  // "\n--b--" finishes CRLF--b-- together with the held CR. That CR therefore belongs to the
  // delimiter and never reaches the sink, which is why the count stays at fed - 1.
  EXPECT_EQ(reader.feed("\n--b--"), State::Done);
  EXPECT_EQ(sink.m_dataBytes, fed - 1);
  // endPart was called, so the part was closed without finish().
  EXPECT_EQ(sink.m_trace.back(), '|');
}

TEST(MultipartReader, ASinkCanStopTheReader) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=f\r\n\r\n0123456789\r\n--b\r\n"
      "Content-Disposition: form-data; name=g\r\n\r\nmore\r\n--b--";
  TraceSink sink;
  // Bytes '0' to '3' are accepted. The fifth byte, '4', pushes the total to 5 and is refused,
  // though it is already in the trace.
  sink.m_stopAfter = 4;
  MultipartReader reader("b", sink);
  // Feeding goes on after the refusal, byte by byte. The trace shows that nothing more reaches the
  // sink, not even part g.
  for (char c : body) reader.feed(std::string_view(&c, 1));
  EXPECT_EQ(reader.state(), State::Stopped);
  // finish() keeps Stopped; it does not report Truncated.
  EXPECT_EQ(reader.finish(), State::Stopped);
  EXPECT_EQ(sink.m_trace, "<name=f>01234");  // nothing after the refusing call
}

TEST(MultipartReader, InputAfterTheEndIsIgnored) {
  TraceSink sink;
  MultipartReader reader("b", sink);
  EXPECT_EQ(reader.feed("--b\r\nContent-Disposition: form-data; name=f\r\n\r\nx\r\n--b--"),
            State::Done);
  // Once Done, further input is dropped and the state stays Done. No part g is reported.
  EXPECT_EQ(reader.feed("\r\n--b\r\nContent-Disposition: form-data; name=g\r\n\r\ny"), State::Done);
  EXPECT_EQ(reader.finish(), State::Done);
  EXPECT_EQ(sink.m_trace, "<name=f>x|");
}

TEST(MultipartBoundary, FromTheContentType) {
  // 70 characters are accepted and 71 (the row that appends "b") are refused.
  const std::string seventy(70, 'b');
  struct Row {
    std::string contentType;
    std::optional<std::string> boundary;
  };
  // The media type and parameter names match in any case, and blanks around ';' and '=' are
  // allowed. Quotes permit space, ':' and '?'. Refused cases include other multipart subtypes, an
  // empty or unclosed value, a trailing space inside quotes, an unquoted '@', a backslash escape,
  // and CRLF.
  const Row rows[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data;boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
       "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
      {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b:c?\"", "a b:c?"},
      {"multipart/form-data; boundary=\"" + seventy + "\"", seventy},
      {" multipart/form-data ; boundary = x ", "x"},
      {"multipart/form-data; boundary=" + seventy + "b", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/x-www-form-urlencoded", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"\"", std::nullopt},
      {"multipart/form-data; boundary=\"abc", std::nullopt},
      {"multipart/form-data; boundary=\"abc \"", std::nullopt},
      {"multipart/form-data; boundary=a@b", std::nullopt},
      {"multipart/form-data; boundary=\"a\\\"b\"", std::nullopt},
      {"multipart/form-data; boundary=\"a\r\nb\"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.contentType);
    EXPECT_EQ(multipartBoundary(row.contentType), row.boundary);
  }
}

TEST(MultipartReader, ABoundaryFromTheContentTypeReadsItsBody) {
  const std::optional<std::string> boundary =
      multipartBoundary("multipart/form-data; boundary=\"--a b'()+_,-./:=?\"");
  ASSERT_TRUE(boundary);
  const std::string body =
      "----a b'()+_,-./:=?\r\nContent-Disposition: form-data; name=x\r\n\r\n"
      "v\r\n----a b'()+_,-./:=?--\r\n";
  // The parentheses keep the commas inside Outcome{...} from being taken as separate macro
  // arguments.
  EXPECT_EQ(readInPieces(*boundary, body, 1), (Outcome{State::Done, Error::None, "<name=x>v|"}));
}

}  // namespace
}  // namespace wb
