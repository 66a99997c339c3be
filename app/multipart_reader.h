// SPDX-License-Identifier: MIT
// A streaming reader of multipart/form-data bodies (RFC 7578, RFC 2046
// section 5.1): the browser's upload form, read as it arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wb {

// The boundary of a "Content-Type" value: the media type must be
// multipart/form-data (any case) and its "boundary" parameter, a token or a
// quoted string, 1 to 70 characters of RFC 2046's bchars not ending in a
// blank. nullopt otherwise (the request gets 400). Any thread.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// What the headers of one part say.
struct MultipartPart {
  std::string name;          // Content-Disposition "name"
  std::string fileName;      // "filename*" (UTF-8, RFC 5987) when given, else "filename"
  bool hasFileName = false;  // a file field, even with an empty file name (nothing chosen)
  std::string contentType;   // the part's "Content-Type", empty when absent
};

// Receives the parts in order. Each call may return false to stop the reader
// (a full disk, a refused name): the reader then answers Stopped and takes
// no more input. Runs on the thread that feeds the reader.
class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  // A part begins; its data follows through partData.
  virtual bool beginPart(const MultipartPart& part) = 0;
  // The next piece of the part's data, never empty; pieces point into the
  // fed bytes (or the reader's own few bytes) and live only for the call.
  virtual bool partData(std::string_view bytes) = 0;
  // The part's data is complete.
  virtual bool endPart() = 0;
};

// The reader: feed it the body in pieces of any size; it finds the
// delimiters, parses each part's header lines and hands the data to the sink
// in pieces as they arrive. Memory stays constant whatever the body's size:
// it never holds more than one header line (kMaxHeaderBytes for all lines of
// a part) and its state; a part's data is not buffered (a partial delimiter
// at the end of a piece is remembered as its length only, since its bytes
// are those of the delimiter).
//
// Rules decided here: the preamble before the first delimiter and the
// epilogue after the last are ignored; blanks may follow a delimiter (RFC
// 2046 transport padding); header lines end in CRLF or a bare LF; a line
// starting with the delimiter but going on with other characters is an
// error, as RFC 2046 forbids the delimiter inside a part; every part needs
// "Content-Disposition: form-data" with a "name". A quoted parameter value
// takes "\" as an escape only before '"' and "\" (browsers send "\" in a
// name as it is, and escape '"' as "%22", which is kept as it is).
//
// Threads: one reader belongs to one thread (the connection's).
class MultipartReader {
 public:
  enum class State {
    Reading,  // more input expected
    Done,     // the closing delimiter was read; the rest is epilogue
    Stopped,  // the sink returned false
    Failed,   // malformed input, see error()
  };
  enum class Error {
    None,
    NoDelimiter,    // finish() before the first delimiter
    BadDelimiter,   // a delimiter followed by something other than blanks and CRLF, or "--"
    HeaderTooLong,  // the header lines of a part exceed kMaxHeaderBytes
    BadHeader,      // a header line without ":" or with a control byte
    NoDisposition,  // no "Content-Disposition: form-data; name=..."
    Truncated,      // finish() before the closing delimiter
  };

  static constexpr std::size_t kMaxHeaderBytes = 16384;

  MultipartReader(std::string_view boundary, MultipartSink& sink);
  MultipartReader(const MultipartReader&) = delete;
  MultipartReader& operator=(const MultipartReader&) = delete;

  // Reads the next piece of the body; returns the state after it. Input
  // after Done is ignored (epilogue); after Stopped or Failed too.
  State feed(std::string_view bytes);
  // The body has ended: Done when the closing delimiter was read, else
  // Failed (Truncated or NoDelimiter); Stopped and Failed stay.
  State finish();

  State state() const { return m_state; }
  Error error() const { return m_error; }

 private:
  enum class Phase {
    Preamble,
    AfterDelimiter,
    Dash,
    Padding,
    DelimiterLf,
    Headers,
    Data,
    Epilogue
  };

  std::size_t scanForDelimiter(std::string_view bytes, std::size_t pos);
  void readAfterDelimiter(char c);
  std::size_t readHeaders(std::string_view bytes, std::size_t pos);
  void headerLine(std::string_view line);
  void startPart();
  void emit(std::string_view bytes);
  void failWith(Error error);

  std::string m_delimiter;  // CRLF "--" boundary
  MultipartSink& m_sink;
  Phase m_phase = Phase::Preamble;
  State m_state = State::Reading;
  Error m_error = Error::None;
  std::size_t m_matched = 0;  // delimiter bytes matched so far
  std::size_t m_carried = 0;  // of them, those from earlier pieces
  std::string m_line;         // the header line being read
  std::size_t m_headerBytes = 0;
  MultipartPart m_part;
  bool m_hasDisposition = false;
};

}  // namespace wb
