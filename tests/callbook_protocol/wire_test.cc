/*
 * Encodes requests and answers, parses their headers back and compares the fields, then feeds the
 * parsers headers that are cut short or announce too much. The block is not part of the parsed
 * header; it follows directly after it.
 */
#include "callbook_protocol/wire.h"

#include <gtest/gtest.h>

namespace callbook_protocol {
namespace {

TEST(CallbookWire, FramesCarryTheWordTheBlockAndTheSizes) {
  // The sizes include an empty block and a reply area of exactly kMaxReplyArea, which is still
  // accepted. The last block starts with a zero byte, so its length is given; without it the
  // string would be empty.
  const struct {
    std::uint16_t word;
    std::string block;
    std::uint32_t area;
  } cases[] = {
      {0x9900, "", 0},
      {0x9901, "\x03", 100},
      {0xFF01, std::string(507, 'x'), 600},
      {0x0001, std::string("\0\1\2", 3), kMaxReplyArea},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::string request = EncodeRequest(c.word, c.block, c.area);
    ASSERT_EQ(request.size(), kRequestHeaderSize + c.block.size());
    auto header = ParseRequestHeader(request);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->function_word, c.word);
    EXPECT_EQ(header->block_length, c.block.size());
    EXPECT_EQ(header->reply_area_size, c.area);
    EXPECT_EQ(request.substr(kRequestHeaderSize), c.block);

    std::string answer = EncodeAnswer(c.word, c.block);
    auto parsed = ParseAnswerHeader(answer);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->word, c.word);
    EXPECT_EQ(parsed->area_length, c.block.size());
    EXPECT_EQ(answer.substr(kAnswerHeaderSize), c.block);
  }
  // Little-endian on the wire, whatever the machine.
  EXPECT_EQ(EncodeAnswer(0x9901, "A"), std::string("\x01\x99\x01\0\0\0A", 7));
}

// The encoders write oversized lengths without complaint, which lets the test build them here;
// refusing is the parsers' job, starting one past each limit.
TEST(CallbookWire, ShortOrOversizedHeadersAreRefused) {
  std::string request = EncodeRequest(0x9901, "", 600);
  EXPECT_FALSE(ParseRequestHeader(request.substr(0, kRequestHeaderSize - 1)));
  EXPECT_FALSE(ParseRequestHeader(EncodeRequest(0x9901, std::string(kMaxBlock + 1, 'x'), 0)));
  EXPECT_FALSE(ParseRequestHeader(EncodeRequest(0x9901, "", kMaxReplyArea + 1)));
  EXPECT_FALSE(ParseAnswerHeader(EncodeAnswer(0x9901, "").substr(0, kAnswerHeaderSize - 1)));
  EXPECT_FALSE(ParseAnswerHeader(EncodeAnswer(0x9901, std::string(kMaxReplyArea + 1, 'x'))));
}

}  // namespace
}  // namespace callbook_protocol
