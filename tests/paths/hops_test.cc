// A path's hops in the store's few bytes: what the report reads of each routing line comes back
// as the parser gave it, and bytes that are no hops are refused, not misread.
#include "trackr-paths/store/hops.h"

#include <gtest/gtest.h>

#include "trackr-paths/text/route_line.h"

namespace paths {
namespace {

std::string Kept(const RouteLine& hop) {
  std::string text = hop.station + "." + hop.address + " ";
  text += hop.stamp ? std::to_string(*hop.stamp) : "-";
  text += hop.zone == Zone::kUtc ? " Z" : hop.zone == Zone::kLocal ? " local" : " none";
  for (const std::string& anomaly : hop.anomalies) text += " " + anomaly;
  return text;
}

TEST(Hops, WhatTheReportReadsComesBackAsParsed) {
  // Origin first, as a path runs; the stations are made up from them.
  const char* lines[] = {
      "R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24",
      "R:241124/0927Z @:GE8PZT.#24.GBR.EU [Lamanva] #:2315 XrLin504a",
      "R:241118/2129 @PD0LPM.FRL.EURO.NLD  [] $:37_PA2SNK",  // earlier than the one below
      "R:20241124/1200l @:OE3DZW.OE1XAB.#OE1.AUT.EU [unclosed",
      "R:1241124/1300Z @:N0BPQ. [S\xe8vres]",
      "R:241324/0927Z @:NOSTAMP.#1.X",                        // no such day: no stamp
      "R:800101/0000Z @:OLD.#1.X",                            // the first moment of 1980
      "R:99991231/2359Z @:FAR.#1.X",                          // the last of 9999
      "R:241124/0927Z @:GE8PZT.#24.GBR.EU [Lamanva] #:2315",  // the same station again
  };
  std::vector<Station> stations(1);
  std::vector<RouteLine> parsed;
  HopWriter writer;
  const std::int64_t newest = 1732440420;  // as the store has it: the top's stamp
  writer.Begin(newest);
  for (const char* line : lines) {
    std::optional<RouteLine> hop = ParseRouteLine(line);
    ASSERT_TRUE(hop) << line;
    std::size_t id = 1;
    while (id < stations.size() &&
           (stations[id].call != hop->station || stations[id].address != hop->address)) {
      ++id;
    }
    if (id == stations.size()) stations.push_back({hop->station, hop->address});
    writer.Add(id, *hop);
    parsed.push_back(*hop);
  }
  // A stamp off the minute and a step back by seconds, which no parsed line has.
  RouteLine odd = parsed[0];
  odd.stamp = *parsed[0].stamp - 7;
  writer.Add(1, odd);
  parsed.push_back(odd);

  std::vector<RouteLine> read(3);  // room from an earlier path is reused
  ASSERT_TRUE(DecodeHops(writer.bytes(), newest, stations, read));
  ASSERT_EQ(read.size(), parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(Kept(read[i]), Kept(parsed[i])) << i;
  // A few bytes a hop, not the line's fifty.
  EXPECT_LT(writer.bytes().size(), 6 * parsed.size());

  writer.Begin(newest);
  ASSERT_TRUE(DecodeHops(writer.bytes(), newest, stations, read));
  EXPECT_TRUE(read.empty());
}

TEST(Hops, BytesThatAreNoHopsAreRefused) {
  const std::vector<Station> stations = {{}, {"GE8PZT", "#24.GBR.EU"}};
  const struct {
    const char* situation;
    std::string bytes;
  } cases[] = {
      {"a varint cut off", "\x81"},
      {"no flags", "\x01"},
      {"a stamp's step missing", "\x01\x01"},
      {"station 0", std::string("\x00\x08", 2)},
      {"a station not in the table", "\x02\x08"},
      {"an anomaly no parser names", std::string("\x01\x80\x80\x08", 4)},
      {"a fourth zone", "\x01\x0c"},
      {"a varint of eleven bytes", "\x01\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x01"},
  };
  for (const auto& c : cases) {
    std::vector<RouteLine> hops;
    EXPECT_FALSE(DecodeHops(c.bytes, 0, stations, hops)) << c.situation;
  }
  std::vector<RouteLine> hops;
  EXPECT_TRUE(DecodeHops("\x01\x08", 0, stations, hops));  // no stamp, no zone letter
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(Kept(hops[0]), "GE8PZT.#24.GBR.EU - none");
}

}  // namespace
}  // namespace paths
