#include "trackr-paths/store/message_reader.h"

#include <algorithm>

#include "trackr-paths/store/hash128.h"
#include "trackr-paths/text/route_line.h"
#include "trackr-paths/text/sha256.h"

namespace paths {

namespace {

bool IsBlank(std::string_view line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

// The word of `line` from `at` (after blanks) up to the next blank.
std::string_view WordAt(std::string_view line, std::size_t at) {
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size()) return {};
  std::size_t end = line.find(' ', at);
  return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool ReadSendLine(std::string_view line, std::string& sender, std::string& bid) {
  std::string to;
  return ReadSendLine(line, sender, bid, to);
}

bool MayHoldBulletin(std::string_view to) { return to.empty() || to == kBulletinTo; }

void ReadStoredMessageLines(const std::string& file, bool header, RawMessage& message) {
  FileLines lines(file);
  message.line = 0;
  message.routing.clear();
  message.bulletin.Clear();
  std::string_view line;
  bool more = lines.Next(line);
  if (header) {
    while (more && !line.empty()) more = lines.Next(line);
    if (more) more = lines.Next(line);
  }
  for (; more && line.starts_with("R:"); more = lines.Next(line)) {
    message.routing.push_back({lines.number(), std::string(Trimmed(line))});
  }
  // The rest is the body, read only where it may be a paths bulletin's.
  if (!MayHoldBulletin(message.to)) return;
  for (; more && !IsEndLine(line); more = lines.Next(line)) {
    message.bulletin.Take(line, lines.number());
  }
}

bool ReadSendLine(std::string_view line, std::string& sender, std::string& bid, std::string& to) {
  std::string_view first = WordAt(line, 0);
  if (first.empty() || first.size() > 2 || Upper(first[0]) != 'S') return false;
  if (first.size() == 2 && Upper(first[1]) != 'P' && Upper(first[1]) != 'B' &&
      Upper(first[1]) != 'T') {
    return false;
  }
  std::size_t less = line.find('<');
  if (less == std::string_view::npos) return false;
  std::string_view from = WordAt(line, less + 1);
  from = from.substr(0, from.find('@'));
  if (from.empty()) return false;
  sender = UpperCase(from);
  bid.clear();
  std::size_t dollar = line.find(" $", less);
  if (dollar != std::string_view::npos) bid = UpperCase(WordAt(line, dollar + 2));
  // The word after the command, where it stands before the "<".
  const std::size_t after = line.find_first_not_of(' ') + first.size();
  const std::string_view addressee = WordAt(line.substr(0, less), after);
  to = UpperCase(addressee.substr(0, addressee.find('@')));
  return true;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
  return line;
}

bool ExportReader::Next(RawMessage& message, std::vector<ReadProblem>& problems) {
  std::string_view line;
  // Lines before a send line belong to no message: named once for each run of them.
  std::int64_t stray_first = 0, stray_count = 0;
  auto end_strays = [&] {
    if (stray_count == 0) return;
    problems.push_back({stray_first, "not a send line; " + Plural(stray_count, "line", "lines") +
                                         " outside a message skipped"});
    stray_count = 0;
  };
  for (;;) {
    if (!lines_.Next(line)) {
      end_strays();
      return false;
    }
    if (ReadSendLine(line, message.sender, message.bid, message.to)) break;
    if (IsBlank(line)) continue;
    if (stray_count++ == 0) stray_first = lines_.number();
  }
  end_strays();
  message.line = lines_.number();
  message.routing.clear();
  message.bulletin.Clear();
  // Only a paths bulletin's body is kept at all; any other's lines go by unlooked at.
  const bool may_hold_bulletin = MayHoldBulletin(message.to);
  auto cut_off = [&] {
    problems.push_back(
        {message.line, "the message from " + message.sender + " ends without its /EX: not stored"});
    return false;
  };
  // The title is taken as it stands, even "/EX", as Trackr takes it.
  if (!lines_.Next(line)) return cut_off();
  message.title = Trimmed(line);
  bool in_block = true, block_begun = false;
  for (;;) {
    if (!lines_.Next(line)) return cut_off();
    if (IsEndLine(line)) return true;
    if (in_block) {
      if (line.starts_with("R:")) {
        block_begun = true;
        message.routing.push_back({lines_.number(), std::string(Trimmed(line))});
        continue;
      }
      // Blank lines between the title and the routing lines are skipped, as Trackr does.
      if (!block_begun && IsBlank(line)) continue;
      in_block = false;
    }
    if (may_hold_bulletin) message.bulletin.Take(line, lines_.number());
  }
}

PathDigest DigestOf(std::string_view lines) { return MurmurHash3(lines).Bytes(); }

void KeyOf(const RawMessage& message, MessagePath& path) {
  path.key.clear();
  path.sender = message.sender;
  path.title = message.title;
  path.lines.clear();
  for (const NumberedLine& line : message.routing) {
    if (!path.lines.empty()) path.lines += '\n';
    path.lines += line.text;
    if (!path.key.empty()) continue;
    for (std::size_t at = line.text.find("$:"); at != std::string::npos;
         at = line.text.find("$:", at + 2)) {
      if (at > 0 && line.text[at - 1] != ' ') continue;  // a word of its own
      path.key = UpperCase(WordAt(line.text, at).substr(2));
      if (!path.key.empty()) break;
    }
  }
  path.digest = DigestOf(path.lines);
  if (path.key.empty()) path.key = message.bid;
  if (path.key.empty()) {
    // No BID anywhere: what makes the message itself, with a NUL between the parts so that no
    // two different messages give the same bytes. SHA-256 still, as before: the key is shown in
    // reports and names the message wherever it is read, so it must not change.
    Sha256 key;
    key.Add(path.sender);
    key.Add(std::string_view("\0", 1));
    key.Add(path.title);
    key.Add(std::string_view("\0", 1));
    key.Add(path.lines);
    path.key = "~" + Hex(key.Finish(), 12);
  }
}

MessagePath KeyOf(const RawMessage& message) {
  MessagePath path;
  KeyOf(message, path);
  return path;
}

void ReadHops(const RawMessage& message, const std::string& file, MessagePath& path,
              std::vector<Unparsed>& unparsed) {
  // The elements are reused from message to message, and with them their strings' room.
  std::size_t count = 0;
  path.newest = 0;
  path.has_newest = false;
  for (const NumberedLine& line : message.routing) {
    if (count == path.hops.size()) path.hops.emplace_back();
    RouteLine& route = path.hops[count];
    if (!ParseRouteLine(line.text, route)) {
      unparsed.push_back({file, line.number, line.text});
      continue;
    }
    ++count;
    if (!path.has_newest && route.stamp) {
      path.newest = *route.stamp;
      path.has_newest = true;
    }
  }
  path.hops.resize(count);
}

MessagePath PathOf(const RawMessage& message, const std::string& file,
                   std::vector<Unparsed>& unparsed) {
  MessagePath path = KeyOf(message);
  ReadHops(message, file, path, unparsed);
  return path;
}

}  // namespace paths
