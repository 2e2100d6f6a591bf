/*
 * Assembles a report from literals, with no analysis run. Link turns a list of delays into evenly
 * timed samples, while the summary figures are set beside it by hand and have to agree with the
 * delays, the clock offsets and the age limits. Judge comes last, once the sections are filled in.
 */
#include "small_report.h"

#include "trackr-paths/analysis/judgement.h"

namespace paths::testing {

namespace {

constexpr std::int64_t kNow = kSmallReportNow;
constexpr std::int64_t kDay = 86400;

// Samples are an hour apart and end exactly at last_seen: five delays start four hours before it.
// The count is independent of the delays, so 9 messages may carry 3 samples, and an empty list
// gives none.
LinkReport Link(const std::string& from, const std::string& to, std::int64_t count,
                std::vector<double> delays, std::int64_t last_seen) {
  LinkReport link;
  link.from = from;
  link.to = to;
  link.count = count;
  link.last_seen = last_seen;
  std::int64_t when = last_seen - static_cast<std::int64_t>(delays.size()) * 3600;
  for (double delay : delays) link.samples.push_back({when += 3600, delay});
  return link;
}

}  // namespace

Report SmallReport() {
  Report report;
  report.now = kNow;
  report.since_days = 30;
  // The stale flags below match this limit: the links last seen 16 and 20 days ago carry it.
  report.stale_days = 14;

  report.stations = {
      {"BAD,\"CALL", "", 1, std::nullopt, {}},
      {"GB7ABC", "#24.GBR.EU", 42, 0.0, {}},
      {"GB7BAD", "#38.GBR.EU", 17, 3540.5, {{"no-zone", 5}, {"short-year", 2}}},
      {"GB7ONE", "#23.GBR.EU", 4, 2340.0, {}},
      {"PD0LPM", "FRL.EURO.NLD", 3, std::nullopt, {{"misordered-address", 3}}},
      {"VE2PKT", "#TRV.QC.CAN.NOAM", 9, -12.25, {}},
  };
  // Has to run before the override below, or 44 would go back to 42. The overrides go by index, so
  // the order of the stations matters.
  for (StationReport& station : report.stations) station.paths = station.messages;
  report.stations[1].paths = 44;             // two of GB7ABC's messages came two ways
  report.stations[3].clock_at_least = true;  // it only sends, to GB7ABC

  LinkReport slow = Link("GB7ABC", "GB7BAD", 17, {3600, 3660, 3720, 3780, 4500}, kNow - kDay);
  slow.min_s = 3600;
  slow.median_s = 3720;
  slow.p90_s = 4500;
  // The median less the receiving clock's offset, plus the sending one's: 3720 - 3540.5 + 0 =
  // 179.5. For the next link, 1380 - 0 - 12.25 = 1367.75.
  slow.median_corrected_s = 179.5;
  LinkReport slower = Link("VE2PKT", "GB7ABC", 9, {300, 1380, 7260}, kNow - 3600);
  slower.min_s = 300;
  slower.median_s = 1380;
  slower.p90_s = 7260;
  slower.median_corrected_s = 1367.75;
  slower.slower = true;
  slower.week_median_s = 7260;
  slower.month_median_s = 1380;
  LinkReport gone = Link("PD0LPM", "VE2PKT", 3, {120, 180}, kNow - 20 * kDay - 600);
  gone.min_s = 120;
  gone.median_s = 150;
  gone.p90_s = 180;
  gone.stale = true;
  LinkReport untimed = Link("GB7BAD", "BAD,\"CALL", 1, {}, kNow - 16 * kDay);
  untimed.stale = true;
  // Stamped before it left, by boards whose clocks are not known: a clock fault.
  LinkReport back = Link("PD0LPM", "BAD,\"CALL", 3, {-7200, -7140, -7080}, kNow - 2 * 3600);
  back.min_s = -7200;
  back.median_s = -7140;
  back.p90_s = -7080;
  // One way only, fast, from a clock at least 39 minutes fast: corrected by that bound.
  LinkReport bounded = Link("GB7ONE", "GB7ABC", 4, {-2340, -2280, -2220, -2280}, kNow - 5400);
  bounded.min_s = -2340;
  bounded.median_s = -2280;
  bounded.p90_s = -2220;
  bounded.median_corrected_s = 60;
  report.links = {slow, slower, gone, untimed, back, bounded};

  // The UTF-8 title is split in two literals because a hex escape would also take the "be" that
  // follows as digits.
  report.loops = {
      {"37_PA2SNK",
       "PA2SNK",
       "R\xE9seau /EX test",  // Latin-1
       "VE2PKT",
       {"PD0LPM", "VE2PKT", "GB7ABC", "VE2PKT", "GB7ABC"},
       kNow - 2 * 3600},
      {"4410_GB7BAD",
       "",
       "\xC3\x9C"
       "ber alles",  // UTF-8
       "GB7ABC",
       {"GB7BAD", "GB7ABC", "GB7BAD", "GB7ABC", "GB7BAD", "GB7ABC", "GB7BAD", "GB7ABC", "GB7BAD",
        "GB7ABC", "GB7BAD", "GB7ABC", "GB7BAD", "GB7ABC"},
       kNow - 3 * kDay},
  };
  report.homes = {
      {"G4ABC", "GB7ABC", "#24.GBR.EU", kNow - 2 * kDay},
      {"PA2SNK", "PD0LPM", "PD0LPM.#FRIESLAND.FRL.EURO.NLD.WITH.A.LONG.ADDRESS.TO.CUT",
       kNow - 5 * kDay},
  };
  report.origins = {{"PD0LPM", 2, 5400, 7200}, {"VE2PKT", 9, 1380, 7260}};
  report.unparsed = {
      {"/var/lib/fbb/mail/mail3/m_012345.mes", 14, "R:2411241200Z garbage\there"},
      {"ECHO.IN", 7, "/EX"},
      {"/home/sysop/exports/unreadable.txt", 0, "cannot read: Permission denied"},
  };
  Judge(report);
  return report;
}

}  // namespace paths::testing
