#include "text/line_reader.h"

#include <algorithm>
#include <string_view>

#include "platform/run_error.h"

namespace trackr {

namespace {

// Adds `count` bytes to a line that is at most kMaxTextLength long. Past that length the line
// raises 5, or with `keep_first_part` keeps its first kMaxTextLength bytes.
void AddToLine(std::string& line, const char* bytes, std::size_t count, bool keep_first_part) {
  if (keep_first_part) count = std::min(count, kMaxTextLength - line.size());
  line.append(bytes, count);
  CheckTextLength(line.size());
}

}  // namespace

void LineReader::Fill() {
  if (data_end_ || next_ < buffer_.size()) return;
  buffer_.resize(kBlockSize);
  std::size_t got = file_->ReadAt(position_, buffer_.data(), kBlockSize);
  buffer_.resize(got);
  next_ = 0;
  position_ += static_cast<std::int64_t>(got);
  if (got == 0) MarkEnded(position_, false);
}

// Once met, the end stays met.
void LineReader::MarkEnded(std::int64_t offset, bool at_ctrl_z) {
  data_end_ = DataEnd{offset, at_ctrl_z};
}

int LineReader::Peek() {
  Fill();
  if (data_end_) return -1;
  char byte = buffer_[next_];
  if (byte == kCtrlZ) {
    MarkEnded(OffsetOf(next_), true);
    return -1;
  }
  return static_cast<unsigned char>(byte);
}

void LineReader::ReadLine(Text& line, LongLines long_lines) {
  if (ReadPlainLine(line)) return;
  const bool keep_first_part = long_lines == LongLines::kKeepFirstPart;
  if (Peek() < 0) throw RunError(codes::kInputPastEnd);
  line.clear();
  bool after_lf = false;
  while (true) {
    Fill();
    if (data_end_) break;
    // Plain bytes are taken a run at a time; only CR, LF, NUL and Ctrl-Z need a decision.
    const std::size_t start = next_;
    const char* scan = FindLineDecision(buffer_.data() + start, buffer_.data() + buffer_.size());
    const std::size_t end = static_cast<std::size_t>(scan - buffer_.data());
    if (end > start) {
      AddToLine(line, buffer_.data() + start, end - start, keep_first_part);
      after_lf = false;
      next_ = end;
    }
    if (end == buffer_.size()) continue;
    char byte = buffer_[end];
    if (byte == kCtrlZ) {
      MarkEnded(OffsetOf(end), true);
      break;
    }
    ++next_;
    if (byte == '\r' && !after_lf) {
      if (Peek() == '\n') ++next_;
      break;
    }
    if (byte == '\0') continue;  // dropped, and invisible to the LF CR rule
    // After an LF, a CR is data: LF CR pairs stay inside the line.
    after_lf = byte == '\n';
    AddToLine(line, &byte, 1, keep_first_part);
  }
}

bool LineReader::LfOnlyLineEnds() {
  bool cr = false;
  bool lf = false;
  // A block at a time, up to the end of the data: the physical end or the first Ctrl-Z.
  for (Fill(); !data_end_ && !cr; Fill()) {
    std::string_view data = std::string_view(buffer_).substr(next_);
    std::size_t ctrl_z = data.find(kCtrlZ);
    data = data.substr(0, ctrl_z);
    cr = data.find('\r') != std::string_view::npos;
    lf = lf || data.find('\n') != std::string_view::npos;
    if (ctrl_z != std::string_view::npos) break;
    next_ = buffer_.size();
  }
  return lf && !cr;
}

}  // namespace trackr
