#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/files.h"
#include "text/values.h"

namespace trackr {

// Whether reading a line must stop at `byte` to decide what it is: CR, LF, NUL or Ctrl-Z.
inline bool NeedsLineDecision(char byte) {
  return byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x1a';
}

// The first byte in [scan, stop) that NeedsLineDecision, or stop. Inline, as every line is
// looked through with it. Every byte that needs a decision is below 20h, and text rarely holds
// any such byte: sixteen bytes at a time are cleared with one test (eight without SSE2).
inline const char* FindLineDecision(const char* scan, const char* const stop) {
#if defined(__SSE2__)
  const __m128i highest_control = _mm_set1_epi8(0x1F);
  // A byte is below 20h exactly when the lesser of it and 1Fh is itself.
  auto below = [&](const char* bytes) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(word, highest_control), word)));
  };
  for (; stop - scan >= 16; scan += 16) {
    for (unsigned candidates = below(scan); candidates != 0; candidates &= candidates - 1) {
      const int at = __builtin_ctz(candidates);
      if (NeedsLineDecision(scan[at])) return scan + at;
    }
  }
  // The last few bytes (a short text is nothing else) in a block of their own, the bits of the
  // padding left out.
  if (scan != stop) {
    const std::size_t left = static_cast<std::size_t>(stop - scan);
    char block[16] = {};
    std::memcpy(block, scan, left);
    for (unsigned candidates = below(block) & ((1u << left) - 1); candidates != 0;
         candidates &= candidates - 1) {
      const int at = __builtin_ctz(candidates);
      if (NeedsLineDecision(block[at])) return scan + at;
    }
  }
  return stop;
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (stop - scan >= 8) {
    std::uint64_t word;
    std::memcpy(&word, scan, sizeof word);
    // Nonzero exactly when some byte is below 20h.
    if (((word - 0x20 * kOnes) & ~word & kHighs) != 0) {
      for (int i = 0; i < 8; ++i) {
        if (NeedsLineDecision(scan[i])) return scan + i;
      }
    }
    scan += 8;
  }
  while (scan != stop && !NeedsLineDecision(*scan)) ++scan;
  return scan;
#endif
}

// A file read from its start as DOS text, a block at a time: lines end at CR or CR LF, LF and
// LF CR are data, NUL is dropped, and a Ctrl-Z ends the data. Raises what the file's reads raise.
// The file must outlive the reader.
class LineReader {
 public:
  // The bytes each read of the file asks for.
  static constexpr std::size_t kBlockSize = 64 * 1024;

  static constexpr char kCtrlZ = 0x1A;  // the end of the data

  // Where the data ended: at a Ctrl-Z (its offset) or at the physical end.
  struct DataEnd {
    std::int64_t offset = 0;
    bool at_ctrl_z = false;
  };

  // What a line longer than kMaxTextLength does: raise 5, or keep its first part and pass over
  // the rest.
  enum class LongLines { kRaise, kKeepFirstPart };

  LineReader() = default;
  explicit LineReader(FileHandle& file) : file_(&file) {}

  // Whether the data has ended; reads ahead when it must, consumes nothing.
  bool AtEnd() { return !HoldsDataByte() && Peek() < 0; }
  // Whether a byte of data is in hand: the data goes on, and no read is needed to know it.
  bool HoldsDataByte() const {
    return !data_end_ && next_ < buffer_.size() && buffer_[next_] != kCtrlZ;
  }
  // The next line into `line`, whose room is reused. Raises 62 at the end of the data,
  // consuming nothing.
  void ReadLine(Text& line, LongLines long_lines);
  // ReadLine for nearly every line: one of plain bytes that CR (LF) ends within the bytes in
  // hand, no longer than a text may be. False, having done nothing, for any other.
  bool ReadPlainLine(Text& line) {
    // No HoldsDataByte() first: with no byte in hand the search finds no CR before the end, and
    // an ended reader stands at its Ctrl-Z or holds nothing, which fail the CR test below too.
    const char* const begin = buffer_.data() + next_;
    const char* const stop = buffer_.data() + buffer_.size();
    const char* const end = FindLineDecision(begin, stop);
    if (end + 1 >= stop || *end != '\r' || static_cast<std::size_t>(end - begin) > kMaxTextLength) {
      return false;
    }
    // Not assign(): its general case (the source may lie in the line) costs more than the copy.
    line.clear();
    line.append(begin, static_cast<std::size_t>(end - begin));
    next_ = static_cast<std::size_t>(end + 1 - buffer_.data());
    // As the byte-wise reading leaves it: past an LF, or the data ended at a Ctrl-Z.
    if (buffer_[next_] == '\n') {
      ++next_;
    } else if (buffer_[next_] == kCtrlZ) {
      MarkEnded(OffsetOf(next_), true);
    }
    return true;
  }
  // Where in the file the next read starts: just after the line end of the last line read, or
  // at the Ctrl-Z that ended the data.
  std::int64_t Offset() const {
    return position_ - static_cast<std::int64_t>(buffer_.size() - next_);
  }
  // Whether the data from here to its end holds LF bytes but no CR. Reads on only as far as it
  // must; the reader is spent after it.
  bool LfOnlyLineEnds();
  // Set once the data has ended, and kept.
  const std::optional<DataEnd>& data_end() const { return data_end_; }

 private:
  void Fill();
  // The next data byte, or -1 at the end of the data; consumes nothing.
  int Peek();
  void MarkEnded(std::int64_t offset, bool at_ctrl_z);
  std::int64_t OffsetOf(std::size_t at) const {
    return position_ - static_cast<std::int64_t>(buffer_.size()) + static_cast<std::int64_t>(at);
  }

  FileHandle* file_ = nullptr;
  std::string buffer_;  // bytes read ahead, from `next_` on
  std::size_t next_ = 0;
  std::int64_t position_ = 0;  // the next byte to read from the file
  std::optional<DataEnd> data_end_;
};

}  // namespace trackr
