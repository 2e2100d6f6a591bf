// The paths bulletin's reader on any bytes, as lines of a message body (anyone can send one under
// any call), as they are and with the digest they give, so that the reading goes past it. Besides
// not crashing: what it reads it writes back as the same bulletin, in lines a
// board passes on as they are; and those paths made into a bulletin again keep its size and give
// the same identities.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/text/bulletin.h"
#include "trackr-paths/text/sha256.h"

namespace {

using paths::Bulletin;

[[noreturn]] void Fail(const char* what, std::string_view detail = "") {
  std::fprintf(stderr, "property broken: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

std::vector<std::string> LinesOf(std::string_view body) {
  std::vector<std::string> lines;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    lines.emplace_back(body.substr(0, end));
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
  }
  return lines;
}

void CheckLines(const std::string& body) {
  if (body.empty() || body.back() != '\n') Fail("a body not ended with a line end");
  for (const std::string& line : LinesOf(body)) {
    if (line.empty() || line.size() > paths::kBulletinWidth) Fail("a line's length", line);
    for (char c : line) {
      if (c < 0x20 || c > 0x7E) Fail("not plain ASCII", line);
    }
    if (!((line[0] >= 'a' && line[0] <= 'z') || line.starts_with("Trackr paths "))) {
      Fail("a line a board may take for a command", line);
    }
  }
}

// The bulletin's paths as this board would have them, to be told again.
std::vector<paths::Path> PathsOf(const Bulletin& bulletin, std::vector<std::string>& keys) {
  std::vector<paths::Path> told;
  for (std::size_t i = 0; i < bulletin.paths.size(); ++i) {
    paths::Path path;
    path.message_key = keys.emplace_back("K" + std::to_string(i));
    for (const paths::SharedHop& hop : bulletin.paths[i].hops) {
      paths::RouteLine line;
      line.station = bulletin.boards[hop.board].call;
      line.address = bulletin.boards[hop.board].address;
      line.stamp = hop.stamp;
      line.zone = paths::Zone::kUtc;
      path.hops.push_back(std::move(line));
    }
    told.push_back(std::move(path));
  }
  return told;
}

// The lines with the end line their digest gives, so that the reading goes past the digest.
std::vector<std::string> Sealed(std::vector<std::string> lines) {
  if (lines.size() > 1 && lines.back().starts_with("end ")) lines.pop_back();
  paths::Sha256 sha;
  for (const std::string& line : lines) sha.Add(line + "\n");
  lines.push_back("end " + paths::Hex(sha.Finish(), 8));
  return lines;
}

void Check(const std::vector<std::string>& lines) {
  const paths::BulletinRead read = paths::ReadBulletin(lines);
  if (!read.bulletin) {
    if (read.why.empty()) Fail("refused without a reason");
    return;
  }
  const Bulletin& bulletin = *read.bulletin;
  const std::string body = paths::WriteBulletin(bulletin);
  CheckLines(body);
  const paths::BulletinRead again = paths::ReadBulletin(LinesOf(body));
  if (!again.bulletin || !(*again.bulletin == bulletin)) Fail("written back, it reads otherwise");

  std::vector<std::string> keys;
  const std::vector<paths::Path> told = PathsOf(bulletin, keys);
  const Bulletin remade = paths::MakeBulletin(told, bulletin.reporter, bulletin.made);
  const std::string remade_body = paths::WriteBulletin(remade);
  CheckLines(remade_body);
  if (paths::MessageBytes(remade_body) > paths::kBulletinBytes) Fail("a bulletin too large");
  // Each as the reporter tells it: one that does not pass the reporter came on to it, untimed.
  std::set<paths::PathIdentity> seen;
  for (paths::Path path : told) {
    bool passes = false;
    for (const paths::RouteLine& hop : path.hops)
      passes = passes || hop.station == bulletin.reporter;
    if (!passes) path.hops.emplace_back().station = bulletin.reporter;
    seen.insert(paths::IdentityOf(path));
  }
  for (const paths::SharedPath& path : remade.paths) {
    if (!seen.contains(paths::IdentityOf(remade, path))) Fail("a path told is none it was given");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  paths::BulletinLines lines;
  std::int64_t number = 0;
  for (const std::string& line : LinesOf(input)) lines.Take(line, ++number);
  if (!lines.found()) return 0;
  Check(lines.lines());
  Check(Sealed(lines.lines()));
  return 0;
}
