#include "text/line_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "test_support.h"

namespace trackr {
namespace {

using Lines = std::vector<std::string>;

// A file on the in-memory platform, read to its end.
struct Read {
  Lines lines;
  std::vector<std::int64_t> offsets;  // after each line
  std::optional<LineReader::DataEnd> end;
};

Read ReadAll(const std::string& bytes) {
  FakeFileSystem files;
  files.AddFile("IN.TXT", bytes);
  std::unique_ptr<FileHandle> file = files.Open("IN.TXT", OpenMode::kRead);
  LineReader reader(*file);
  Read read;
  Text line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line, LineReader::LongLines::kRaise);
    read.lines.push_back(line);
    read.offsets.push_back(reader.Offset());
  }
  read.end = reader.data_end();
  return read;
}

// One byte of each kind at every place of a line that the eight-byte scan treats apart: either
// word of the first sixteen bytes, and the bytes after the last whole word.
TEST(LineReader, EveryKindOfByteAtEveryPlaceOfALine) {
  // Two words and four bytes; the last stays plain, so an LF before it is not followed by CR.
  const std::string plain = "abcdefghijklmnopqrst";
  std::vector<char> bytes = {'\r', '\n', '\0', '\x1a', '\t'};
  for (int byte = 0x80; byte <= 0xFF; ++byte) bytes.push_back(static_cast<char>(byte));
  for (char byte : bytes) {
    for (std::size_t at = 0; at + 1 < plain.size(); ++at) {
      std::string line = plain;
      line[at] = byte;
      const std::string before = plain.substr(0, at);
      const std::string after = plain.substr(at + 1);
      Lines expected;
      switch (byte) {
        case '\r':  // a line end of its own
          expected = {before, after, "next"};
          break;
        case '\0':  // dropped
          expected = {before + after, "next"};
          break;
        case '\x1a':  // the end of the data, and of the line it stands in
          if (at > 0) expected = {before};
          break;
        default:  // data, LF too
          expected = {line, "next"};
      }
      EXPECT_EQ(ReadAll(line + "\r\nnext\r\n").lines, expected)
          << "byte " << int(static_cast<unsigned char>(byte)) << " at " << at;
    }
  }
}

// The scan alone, from every start within a word: a byte after the first that needs a decision
// is never reported instead of it.
TEST(LineReader, TheScanFindsTheFirstByteThatNeedsADecision) {
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t at = start; at < 24; ++at) {
      for (char byte : {'\r', '\n', '\0', '\x1a'}) {
        std::string text(32, '\x1f');  // just below the bytes the scan passes over
        text.replace(0, 24, 24, 'a');
        text[at] = byte;
        text[at + 3] = '\r';
        const char* found = FindLineDecision(text.data() + start, text.data() + text.size());
        EXPECT_EQ(found - text.data(), static_cast<std::ptrdiff_t>(at))
            << "byte " << int(byte) << " at " << at << " from " << start;
      }
      std::string plain(at, '\xff');
      EXPECT_EQ(FindLineDecision(plain.data() + start, plain.data() + at), plain.data() + at);
    }
  }
  EXPECT_FALSE(NeedsLineDecision('\x1f'));
  EXPECT_FALSE(NeedsLineDecision('\t'));
}

// Lines whose end, or the data's end, meets the edge of a block read: the rule is the same as
// within a block.
TEST(LineReader, LineEndsAndTheDataEndAtABlockEdge) {
  constexpr std::int64_t kBlock = LineReader::kBlockSize;
  // Whole lines of up to 1000 bytes up to `offset`, then a line that reaches it.
  auto filled = [](std::size_t offset) {
    std::string bytes;
    while (offset - bytes.size() > 1002) bytes += std::string(1000, 'f') + "\r\n";
    return bytes + std::string(offset - bytes.size(), 'g');
  };
  const std::string head = filled(LineReader::kBlockSize - 1);
  const std::string last(head.substr(head.rfind('\n') + 1));
  const struct {
    const char* situation;
    std::string tail;       // from the block's last byte on
    Lines lines;            // from the line that reaches the block's last byte on
    std::int64_t after_it;  // the offset after that line
    LineReader::DataEnd end;
  } cases[] = {
      {"CR last, its LF first of the next",
       "\r\nB\r\n",
       {last, "B"},
       kBlock + 1,
       {kBlock + 4, false}},
      {"CR last, no LF after it", "\rB\r\n", {last, "B"}, kBlock, {kBlock + 3, false}},
      {"LF last, CR first of the next",
       "\n\rB\r",
       {last + "\n\rB"},
       kBlock + 3,
       {kBlock + 3, false}},
      {"NUL last, LF first of the next",
       std::string("\0\nB\r", 4),
       {last + "\nB"},
       kBlock + 3,
       {kBlock + 3, false}},
      {"Ctrl-Z last", "\x1a\r\nB\r\n", {last}, kBlock - 1, {kBlock - 1, true}},
      {"Ctrl-Z first of the next, after CR",
       "\r\x1a"
       "B\r\n",
       {last},
       kBlock,
       {kBlock, true}},
      {"the physical end after a CR last", "\r", {last}, kBlock, {kBlock, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    Read read = ReadAll(head + c.tail);
    const std::size_t first = read.lines.size() - c.lines.size();
    ASSERT_GE(read.lines.size(), c.lines.size());
    EXPECT_EQ(Lines(read.lines.begin() + first, read.lines.end()), c.lines);
    EXPECT_EQ(read.offsets[first], c.after_it);
    ASSERT_TRUE(read.end);
    EXPECT_EQ(read.end->offset, c.end.offset);
    EXPECT_EQ(read.end->at_ctrl_z, c.end.at_ctrl_z);
  }
}

}  // namespace
}  // namespace trackr
