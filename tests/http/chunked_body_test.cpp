// SPDX-License-Identifier: MIT
// The chunked body decoder fed at once and byte by byte, and the framing of
// request bodies from their header lines.
#include "http/chunked_body.h"

#include <string>

#include <gtest/gtest.h>

#include "http/body_framing.h"

namespace {

using State = ChunkedBodyDecoder::State;

// Holds what one decoding run ends with: the body bytes written out, the state the decoder stopped
// in, and the number of input bytes its feed calls took in total.
struct Decoded {
  std::string body;
  State state;
  size_t used;
};

// Feeds `input` whole, or one byte per call, until the decoder stops.
Decoded decode(const std::string& input, int64_t limit, bool byteByByte) {
  // The cases pass -1 where no body limit should apply.
  ChunkedBodyDecoder decoder(limit);
  THtStringStream out;
  size_t used = 0;
  if (!byteByByte) {
    used = decoder.feed(input, out);
  } else {
    // Stops offering bytes once the decoder leaves Reading, so bytes after the end are never fed
    // and used counts only what was taken, the same as the at-once call.
    for (size_t i = 0; i < input.size() && decoder.state() == State::Reading; ++i) {
      const size_t n = decoder.feed(std::string_view(input).substr(i, 1), out);
      // A one-byte feed can take that byte or nothing, never more.
      EXPECT_LE(n, 1u);
      used += n;
    }
  }
  // bodySize must match the bytes actually written, in both modes and in every end state.
  EXPECT_EQ(static_cast<int64_t>(out.DataString().size()), decoder.bodySize());
  return {out.DataString(), decoder.state(), used};
}

// One row: input, body limit, expected body, expected end state, and how many trailing input bytes
// stay unused.
struct DecoderCase {
  const char* label;
  std::string input;
  int64_t limit;
  std::string body;
  State state;
  size_t rest = 0;  // input bytes left unused at the end
};

TEST(ChunkedBodyDecoder, DecodesAtOnceAndByteByByte) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  // On errors the used count takes in the offending byte and stops: "3x\r\nabc\r\n" is 9 bytes and
  // leaves 7, so '3' and 'x' are used. An oversized chunk is refused at the end of its size line:
  // in the sum case 3+2 passes 4 after "3\r\nabc\r\n2\r\n", 11 of 20 bytes. A 63-bit overflow is
  // caught at its 16th digit. The endless trailers are 150005 bytes, so kMaxTrailerBytes + 4 are
  // used: "0\r\n" plus one byte past the trailer limit.
  const DecoderCase cases[] = {
      {"one chunk", "3\r\nabc\r\n0\r\n\r\n", -1, "abc", State::Done},
      {"sizes in both cases, leading zeros, extensions",
       "003;name=value\r\nabc\r\n1a ; a=\"b;c\"\r\n" + alphabet + "\r\n0000;last\r\n\r\n", -1,
       "abc" + alphabet, State::Done},
      {"trailers are dropped", "2\r\nhi\r\n0\r\nChecksum: 1\r\nX-More: 2\r\n\r\n", -1, "hi",
       State::Done},
      {"bare LF ends lines", "2\nhi\n0\nT: 1\n\n", -1, "hi", State::Done},
      {"what follows the body is left", "1\r\nx\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n", -1, "x",
       State::Done, 18},
      {"empty body", "0\r\n\r\n", -1, "", State::Done},
      {"CRLF inside data is data", "4\r\n\r\n\r\n\r\n0\r\n\r\n", -1, "\r\n\r\n", State::Done},
      {"body exactly at the limit", "4\r\nabcd\r\n0\r\n\r\n", 4, "abcd", State::Done},
      {"incomplete", "5\r\nab", -1, "ab", State::Reading},
      {"no final empty line yet", "1\r\na\r\n0\r\n", -1, "a", State::Reading},
      {"no size", "\r\nabc\r\n", -1, "", State::Malformed, 6},
      {"extension without a size", ";x\r\n", -1, "", State::Malformed, 3},
      {"sign before the size", "-1\r\na\r\n", -1, "", State::Malformed, 6},
      {"not hex", "g\r\n", -1, "", State::Malformed, 2},
      {"junk after the size", "3x\r\nabc\r\n", -1, "", State::Malformed, 7},
      {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", -1, "abc", State::Malformed, 7},
      {"CR without LF after the size", "3\rabc", -1, "", State::Malformed, 2},
      {"CR without LF after data", "3\r\nabc\rX", -1, "abc", State::Malformed},
      {"CR without LF at the end", "0\r\n\rX", -1, "", State::Malformed},
      {"one chunk over the limit is refused before its data", "5\r\nabcde\r\n0\r\n\r\n", 4, "",
       State::TooLarge, 12},
      {"the sum of chunks counts", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 4, "abc", State::TooLarge,
       9},
      {"a size past 63 bits within a limit", "8000000000000000\r\n", 100, "", State::TooLarge, 2},
      {"a size past 63 bits without one", "FFFFFFFFFFFFFFFFF\r\n", -1, "", State::Malformed, 3},
      {"the largest size is no overflow", "7FFFFFFFFFFFFFFF\r\nab", -1, "ab", State::Reading},
      {"many leading zeros", std::string(100, '0') + "1\r\nz\r\n0\r\n\r\n", -1, "z", State::Done},
      {"an endless extension", "1;" + std::string(20000, 'e') + "\r\n", -1, "", State::Malformed,
       20002 - ChunkedBodyDecoder::kMaxLineBytes},
      {"endless trailers",
       "0\r\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 10000; ++i) lines += "T: 0123456789\r\n";
             return lines;
           }() +
           "\r\n",
       -1, "", State::Malformed, 150002 - ChunkedBodyDecoder::kMaxTrailerBytes - 1},
  };
  // Runs every case at once and then byte by byte; both runs must give the same body, state and
  // used count.
  for (bool byteByByte : {false, true}) {
    for (const DecoderCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (byteByByte ? " (byte by byte)" : " (at once)"));
      const Decoded got = decode(c.input, c.limit, byteByByte);
      EXPECT_EQ(c.body, got.body);
      EXPECT_EQ(c.state, got.state);
      // Used must equal the input length less the bytes the case leaves unused.
      EXPECT_EQ(c.input.size() - c.rest, got.used);
    }
  }
}

// After "0\r\n\r\n" ends the body, the 5 bytes are used, "more" is left, and a later feed takes
// nothing and writes nothing.
TEST(ChunkedBodyDecoder, UsesNothingOnceStopped) {
  ChunkedBodyDecoder decoder(-1);
  THtStringStream out;
  EXPECT_EQ(5u, decoder.feed("0\r\n\r\nmore", out));
  EXPECT_EQ(0u, decoder.feed("1\r\na\r\n", out));
  EXPECT_EQ(State::Done, decoder.state());
  EXPECT_EQ("", out.DataString());
}

// length is 0 unless kind is Length; closeAfter says whether the connection must close after the
// request.
struct FramingCase {
  const char* label;
  std::vector<std::string> lines;
  const char* version;
  BodyFraming kind;
  int64_t length;
  bool closeAfter;
};

// Transfer-Encoding is weighed before Content-Length; chunked must be its last coding and appear
// once, another coding under it is UnknownCoding, and a length beside chunked, or chunked in
// HTTP/1.0, forces a close. Lengths must be plain digits and agree wherever they are repeated, in
// one line or over several.
TEST(RequestFraming, FollowsTheOrderOfRules) {
  const FramingCase cases[] = {
      {"nothing: empty body", {"Host: a"}, "HTTP/1.1", BodyFraming::Empty, 0, false},
      {"a length", {"Content-Length: 12"}, "HTTP/1.1", BodyFraming::Length, 12, false},
      {"zero", {"content-length:  0 "}, "HTTP/1.1", BodyFraming::Length, 0, false},
      {"the same length twice",
       {"Content-Length: 5", "Content-Length: 5, 5"},
       "HTTP/1.1",
       BodyFraming::Length,
       5,
       false},
      {"differing lengths",
       {"Content-Length: 5", "Content-Length: 6"},
       "HTTP/1.1",
       BodyFraming::Unframable,
       0,
       true},
      {"differing in a list",
       {"Content-Length: 5, 6"},
       "HTTP/1.1",
       BodyFraming::Unframable,
       0,
       true},
      {"not a number", {"Content-Length: abc"}, "HTTP/1.1", BodyFraming::Unframable, 0, true},
      {"signed", {"Content-Length: +5"}, "HTTP/1.1", BodyFraming::Unframable, 0, true},
      {"negative", {"Content-Length: -1"}, "HTTP/1.1", BodyFraming::Unframable, 0, true},
      {"too many digits",
       {"Content-Length: 9999999999999999999"},
       "HTTP/1.1",
       BodyFraming::Unframable,
       0,
       true},
      {"empty value", {"Content-Length:"}, "HTTP/1.1", BodyFraming::Unframable, 0, true},
      {"chunked", {"Transfer-Encoding: chunked"}, "HTTP/1.1", BodyFraming::Chunked, 0, false},
      {"chunked in any case",
       {"transfer-encoding: Chunked"},
       "HTTP/1.1",
       BodyFraming::Chunked,
       0,
       false},
      {"chunked beats a length and closes",
       {"Content-Length: 3", "Transfer-Encoding: chunked"},
       "HTTP/1.1",
       BodyFraming::Chunked,
       0,
       true},
      {"chunked in HTTP/1.0 closes",
       {"Transfer-Encoding: chunked"},
       "HTTP/1.0",
       BodyFraming::Chunked,
       0,
       true},
      {"last coding not chunked",
       {"Transfer-Encoding: gzip"},
       "HTTP/1.1",
       BodyFraming::Unframable,
       0,
       true},
      {"chunked then gzip",
       {"Transfer-Encoding: chunked, gzip"},
       "HTTP/1.1",
       BodyFraming::Unframable,
       0,
       true},
      {"chunked twice",
       {"Transfer-Encoding: chunked", "Transfer-Encoding: chunked"},
       "HTTP/1.1",
       BodyFraming::Unframable,
       0,
       true},
      {"an unknown coding under chunked",
       {"Transfer-Encoding: gzip, chunked"},
       "HTTP/1.1",
       BodyFraming::UnknownCoding,
       0,
       true},
      {"over two lines",
       {"Transfer-Encoding: x-custom", "Transfer-Encoding: chunked"},
       "HTTP/1.1",
       BodyFraming::UnknownCoding,
       0,
       true},
      {"a coding beats a broken length",
       {"Transfer-Encoding: chunked", "Content-Length: x"},
       "HTTP/1.1",
       BodyFraming::Chunked,
       0,
       true},
      {"an empty coding list is none",
       {"Transfer-Encoding: ,", "Content-Length: 2"},
       "HTTP/1.1",
       BodyFraming::Length,
       2,
       false},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.label);
    THtHeaderList lines;
    // Builds the header list from raw "Name: value" lines, so names are matched in any case.
    lines.assignLines(c.lines);
    const RequestFraming got = requestFraming(lines, c.version);
    EXPECT_EQ(c.kind, got.kind);
    EXPECT_EQ(c.length, got.length);
    EXPECT_EQ(c.closeAfter, got.closeAfter);
  }
}

}  // namespace
