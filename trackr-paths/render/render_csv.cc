// The links table as RFC 4180 CSV, with the JSON's names for its columns.
#include <string>
#include <string_view>

#include "trackr-paths/render/render.h"

namespace paths {

namespace {

constexpr const char* kLineEnd = "\r\n";  // as RFC 4180 has it

// A field quoted only when it must be: a comma, a quote or a line break in it.
std::string Field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

void RenderCsv(const Report& report, std::ostream& out) {
  // New columns go at the end, so that a reader of the older ones still finds them.
  out << "from,to,count,min_s,median_s,p90_s,median_corrected_s,last_seen,stale,slower,delay_s,"
         "delay_by,clock_fault_s,slow,worst,drawn"
      << kLineEnd;
  for (const LinkReport& link : report.links) {
    // Empty where a link has no timed trip or a clock is unknown, as the JSON has null.
    const bool timed = !link.samples.empty();
    out << Field(link.from) << ',' << Field(link.to) << ',' << link.count << ','
        << (timed ? PlainNumber(link.min_s) : "") << ','
        << (timed ? PlainNumber(link.median_s) : "") << ','
        << (timed ? PlainNumber(link.p90_s) : "") << ','
        << (link.median_corrected_s ? PlainNumber(*link.median_corrected_s) : "") << ','
        << IsoStamp(link.last_seen) << ',' << Bool(link.stale) << ',' << Bool(link.slower) << ','
        << (timed ? PlainNumber(link.delay_s) : "") << ','
        << (!timed                    ? ""
            : link.median_corrected_s ? "corrected"
                                      : "stamped")
        << ',' << (link.clock_fault_s ? PlainNumber(*link.clock_fault_s) : "") << ','
        << Bool(link.slow) << ',' << Bool(link.worst) << ',' << Bool(link.drawn) << kLineEnd;
  }
}

}  // namespace paths
