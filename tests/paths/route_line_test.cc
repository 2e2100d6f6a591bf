// Routing lines as boards wrote them, into their fields and anomalies.
#include "trackr-paths/text/route_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

std::string Anomalies(const RouteLine& line) {
  std::string names;
  for (const std::string& name : line.anomalies) names += (names.empty() ? "" : ",") + name;
  return names;
}

std::string StampFields(const RouteLine& line) {
  std::string text = "stamp=";
  text += line.stamp ? IsoStamp(*line.stamp, line.zone != Zone::kLocal) : "null";
  text += line.zone == Zone::kUtc     ? " zone=Z"
          : line.zone == Zone::kLocal ? " zone=local"
                                      : " zone=none";
  return text;
}

// A parsed line as one readable text, so a failing row shows every field at once.
std::string Fields(const RouteLine& line) {
  return "station=" + line.station + " address=" + line.address + " " + StampFields(line) +
         " number=" + line.number + " bid=" + line.bid + " qth=" + line.qth +
         " software=" + line.software + " anomalies=" + Anomalies(line);
}

std::string Parsed(std::string_view line) {
  std::optional<RouteLine> parsed = ParseRouteLine(line);
  return parsed ? Fields(*parsed) : "not a routing line";
}

struct Case {
  std::string_view line;
  std::string_view fields;
};

// Every form of the real lines collected from the boards' sources and manuals.
TEST(RouteLine, ReadsTheFormsBoardsWrite) {
  const Case kCases[] = {
      // XRouter: FBB's @: and #:, a QTH, the software.
      {"R:241124/0927Z @:GE8PZT.#24.GBR.EU [Lamanva] #:2315 XrLin504a",
       "station=GE8PZT address=#24.GBR.EU stamp=2024-11-24T09:27:00Z zone=Z number=2315 bid= "
       "qth=Lamanva software=XrLin504a anomalies="},
      {"R:241118/2156Z @:GE8PZT.#24.GBR.EU [] #:2215 XrLin504a",
       "station=GE8PZT address=#24.GBR.EU stamp=2024-11-18T21:56:00Z zone=Z number=2215 bid= "
       "qth= software=XrLin504a anomalies=empty-qth"},
      // BPQ: number@CALL.HA software.
      {"R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24",
       "station=VE2PKT address=#TRV.QC.CAN.NOAM stamp=2024-11-18T21:56:00Z zone=Z number=12456 "
       "bid= qth= software=BPQ6.0.24 anomalies="},
      // LinBPQ: the same, and without a hierarchical route a dot with nothing after it.
      {"R:261231/0712Z 3@N0BPQ.#CT.CT.USA.NOAM LinBPQ6.0.25",
       "station=N0BPQ address=#CT.CT.USA.NOAM stamp=2026-12-31T07:12:00Z zone=Z number=3 bid= "
       "qth= software=LinBPQ6.0.25 anomalies="},
      {"R:261231/0712Z 3@N0BPQ. LinBPQ6.0.25",
       "station=N0BPQ address= stamp=2026-12-31T07:12:00Z zone=Z number=3 bid= qth= "
       "software=LinBPQ6.0.25 anomalies=no-address"},
      // FBB's origin line with a BID, its address out of order.
      {"R:241118/2129Z @:PD0LPM.FRL.EURO.NLD #:33044 [Joure] $:37_PA2SNK",
       "station=PD0LPM address=FRL.EURO.NLD stamp=2024-11-18T21:29:00Z zone=Z number=33044 "
       "bid=37_PA2SNK qth=Joure software= anomalies=address-order"},
      // OpenBCM's oldest form: no zone letter, message number 0.
      {"R:980717/1229 0@DB0PV.#BAY.DEU.EU",
       "station=DB0PV address=#BAY.DEU.EU stamp=1998-07-17T12:29:00Z zone=none number=0 bid= "
       "qth= software= anomalies=no-zone"},
      {"R:980717/1929z @:DB0NDR.#NDS.DEU.EU [Norden, JO33OO]",
       "station=DB0NDR address=#NDS.DEU.EU stamp=1998-07-17T19:29:00Z zone=Z number= bid= "
       "qth=Norden, JO33OO software= anomalies="},
      {"R:920503/1216z @DB0AAB.#BAY.DEU.EU [Muenchen-Nord]",
       "station=DB0AAB address=#BAY.DEU.EU stamp=1992-05-03T12:16:00Z zone=Z number= bid= "
       "qth=Muenchen-Nord software= anomalies=no-colon"},
      // A personal mailbox's home board inside the address: the station is the first call.
      {"R:981012/0043z @:OE3DZW.OE1XAB.#OE1.AUT.EU [OpenBCM] obcm1.05",
       "station=OE3DZW address=OE1XAB.#OE1.AUT.EU stamp=1998-10-12T00:43:00Z zone=Z number= "
       "bid= qth=OpenBCM software=obcm1.05 anomalies=home-in-address"},
      // PoPT: zero-padded number kept as written, a BID with "-".
      {"R:231101/0520z @:MD2SAW.#SAW.SAA.DEU.EU #:000003 $:000003MD2SAW",
       "station=MD2SAW address=#SAW.SAA.DEU.EU stamp=2023-11-01T05:20:00Z zone=Z number=000003 "
       "bid=000003MD2SAW qth= software= anomalies="},
      {"R:231101/0101Z @:MD2BBS.#SAW.SAA.DEU.EU #:18445 [Salzwedel] $:18445-MD2BBS",
       "station=MD2BBS address=#SAW.SAA.DEU.EU stamp=2023-11-01T01:01:00Z zone=Z number=18445 "
       "bid=18445-MD2BBS qth=Salzwedel software= anomalies="},
      // Column-aligned, with blanks inside the QTH kept.
      {"R:230303/1327Z @:NL3PRC.NH.NLD.EU       #:4448 [Den Helder JO22JX]  $:14786_GY3SAL",
       "station=NL3PRC address=NH.NLD.EU stamp=2023-03-03T13:27:00Z zone=Z number=4448 "
       "bid=14786_GY3SAL qth=Den Helder JO22JX software= anomalies=double-blank"},
      {"R:230303/1323Z @:GY1BBS.ZL.NLD.EU       #:328 [ST ANNALAND] FBB7.01.35 alpha",
       "station=GY1BBS address=ZL.NLD.EU stamp=2023-03-03T13:23:00Z zone=Z number=328 bid= "
       "qth=ST ANNALAND software=FBB7.01.35 alpha anomalies=double-blank"},
      // Five levels, and OpenBCM's LT: lifetime left in the software words.
      {"R:230513/2210z @:CB0ESN.#E.W.DLNET.DEU.EU [E|JO31MK] obcm1.07b5 LT:007",
       "station=CB0ESN address=#E.W.DLNET.DEU.EU stamp=2023-05-13T22:10:00Z zone=Z number= "
       "bid= qth=E|JO31MK software=obcm1.07b5 LT:007 anomalies="},
      // JNOS: the software, then the BID, then the zip code, which stays with the software.
      {"R:241124/1015z @:KA2XYZ.#NNJ.NJ.USA.NOAM [Hoboken] JNOS2.0 $:1234_KA2XYZ Z:07030",
       "station=KA2XYZ address=#NNJ.NJ.USA.NOAM stamp=2024-11-24T10:15:00Z zone=Z number= "
       "bid=1234_KA2XYZ qth=Hoboken software=JNOS2.0 Z:07030 anomalies="},
      // FBB's redistribution variant and DPBox.
      {"R:241124/1015Z @:F6XYZ.#33.FRA.EU {REDIST}",
       "station=F6XYZ address=#33.FRA.EU stamp=2024-11-24T10:15:00Z zone=Z number= bid= qth= "
       "software={REDIST} anomalies="},
      {"R:241124/1015z @:DB0XYZ.#HES.DEU.EU [Kassel] DP6.00 $:A1B2C3DB0XYZ",
       "station=DB0XYZ address=#HES.DEU.EU stamp=2024-11-24T10:15:00Z zone=Z number= "
       "bid=A1B2C3DB0XYZ qth=Kassel software=DP6.00 anomalies="},
      // A station with no hierarchical address; a call written in lower case.
      {"R:241124/1015Z @:N0CALL [Home] #:12",
       "station=N0CALL address= stamp=2024-11-24T10:15:00Z zone=Z number=12 bid= qth=Home "
       "software= anomalies=no-address"},
      {"R:241124/1015Z 7@n0call.#nca.ca.usa.noam",
       "station=N0CALL address=#nca.ca.usa.noam stamp=2024-11-24T10:15:00Z zone=Z number=7 bid= "
       "qth= software= anomalies="},
      // Bytes 80h-FFh in the QTH, kept as written.
      {"R:241124/0927Z @:F6ABC.#75.FRA.EU [S\xe8vres] FBB7.00",
       "station=F6ABC address=#75.FRA.EU stamp=2024-11-24T09:27:00Z zone=Z number= bid= "
       "qth=S\xe8vres software=FBB7.00 anomalies=high-bytes"},
      // A QTH that never closes runs to the end of the line.
      {"R:241124/0927Z @:F6ABC.#75.FRA.EU #:5 [Paris FBB7.00",
       "station=F6ABC address=#75.FRA.EU stamp=2024-11-24T09:27:00Z zone=Z number=5 bid= "
       "qth=Paris FBB7.00 software= anomalies=unclosed-qth"},
      // A second station word, QTH, number or BID is only a word of the software.
      {"R:241124/0927Z @:F6ABC.#75.FRA.EU #:5 [Paris] #:6 $:B1 $:B2 [Lyon] @:F6XYZ",
       "station=F6ABC address=#75.FRA.EU stamp=2024-11-24T09:27:00Z zone=Z number=5 bid=B1 "
       "qth=Paris software=#:6 $:B2 [Lyon] @:F6XYZ anomalies="},
      // CR LF and trailing blanks are not part of the line.
      {"R:241124/0927Z @:GE8PZT.#24.GBR.EU [Lamanva] #:2315 XrLin504a  \r\n",
       "station=GE8PZT address=#24.GBR.EU stamp=2024-11-24T09:27:00Z zone=Z number=2315 bid= "
       "qth=Lamanva software=XrLin504a anomalies="},
  };
  for (const Case& c : kCases) EXPECT_EQ(Parsed(c.line), c.fields) << c.line;
}

TEST(RouteLine, ReadsEveryStampForm) {
  struct Stamp {
    std::string_view stamp;
    std::string_view fields;  // stamp, zone and anomalies
  };
  const Stamp kStamps[] = {
      {"241124/0927Z", "stamp=2024-11-24T09:27:00Z zone=Z anomalies="},
      {"241124/0927z", "stamp=2024-11-24T09:27:00Z zone=Z anomalies="},
      {"241124/0927", "stamp=2024-11-24T09:27:00Z zone=none anomalies=no-zone"},
      {"241124/0927l", "stamp=2024-11-24T09:27:00 zone=local anomalies=local-time"},
      {"241124/0927L", "stamp=2024-11-24T09:27:00 zone=local anomalies=local-time"},
      {"20241124/0927Z", "stamp=2024-11-24T09:27:00Z zone=Z anomalies=four-digit-year"},
      {"19991231/2359z", "stamp=1999-12-31T23:59:00Z zone=Z anomalies=four-digit-year"},
      {"1241124/0927Z", "stamp=2024-11-24T09:27:00Z zone=Z anomalies=century-digit"},
      {"1000229/0000", "stamp=2000-02-29T00:00:00Z zone=none anomalies=no-zone,century-digit"},
      // The two-digit year's century: 80-99 the 1900s, 00-79 the 2000s.
      {"800101/0000Z", "stamp=1980-01-01T00:00:00Z zone=Z anomalies="},
      {"991231/2359Z", "stamp=1999-12-31T23:59:00Z zone=Z anomalies="},
      {"000101/0000Z", "stamp=2000-01-01T00:00:00Z zone=Z anomalies="},
      {"791231/2359Z", "stamp=2079-12-31T23:59:00Z zone=Z anomalies="},
      {"240229/1200Z", "stamp=2024-02-29T12:00:00Z zone=Z anomalies="},
      // No such moment, or no such form: no stamp, no zone, only bad-stamp.
      {"230229/1200Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241301/1200Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241100/1200Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241131/1200Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124/2400Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124/0960Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"20240230/1200", "stamp=null zone=none anomalies=bad-stamp"},
      {"2241124/0927Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"24112/0927Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124/927Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124/0927X", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124/0927ZZ", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124-0927Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"24a124/0927Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"241124/+927Z", "stamp=null zone=none anomalies=bad-stamp"},
      {"", "stamp=null zone=none anomalies=bad-stamp"},
  };
  for (const Stamp& s : kStamps) {
    const std::string line = "R:" + std::string(s.stamp) + " 1@N0CALL.#A.B";
    std::optional<RouteLine> parsed = ParseRouteLine(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(StampFields(*parsed) + " anomalies=" + Anomalies(*parsed), s.fields) << line;
  }
}

TEST(RouteLine, NamesWhatIsOdd) {
  const Case kCases[] = {
      {"R:241124/0927Z  @:GE8PZT.#24.GBR.EU", "double-blank"},
      {"R:241124/0927Z @:GE8PZT.#24.GBR.EU\t\t#:1", "double-blank"},
      {"R:241124/0927Z @:GE8PZT.#24.GBR.EU [a  b]", ""},  // inside the QTH, as written
      {"R:241124/0927Z @:GE8PZT.EU.GBR", "address-order"},
      {"R:241124/0927Z @:VE2PKT.#TRV.noam.CAN", "address-order"},
      {"R:241124/0927Z @:VE2PKT.#TRV.QC.CAN", ""},  // no continent: nothing to say
      {"R:241124/0927Z @:K1ABC.#SA.AUS", ""},       // SA is a state of Australia too
      {"R:241124/0927Z @:OE3DZW.OE1XAB", "home-in-address"},
      {"R:241124/0927Z @:OE3DZW.2E0ABC.#33.GBR.EU", "home-in-address"},
      {"R:241124/0927Z @:PA8F.ZH1.NLD.EURO", ""},  // a region, not a call
      {"R:241124/0927Z @:PA8F.#ZH1.NLD.EURO", ""},
      {"R:241124/0927Z @:N0CALL.", "no-address"},
      {"R:241124/0927Z @N0CALL", "no-colon,no-address"},
      {"R:241124/0927 @DB0PV.BAY.EU.DEU [] ", "no-zone,no-colon,address-order,empty-qth"},
      {"R:241124/0927Z @:N0CALL.#A.B [x\x80y]", "high-bytes"},
      {"R:241124/0927Z @:N0CALL.#A.B \xff", "high-bytes"},
      {"R:241124/0927Z @:N0CALL.#A.B [open", "unclosed-qth"},
      {"R:20240230/0927l  @N0CALL.EU.X [] \xe9",
       "bad-stamp,no-colon,address-order,empty-qth,double-blank,high-bytes"},
  };
  for (const Case& c : kCases) {
    std::optional<RouteLine> parsed = ParseRouteLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(Anomalies(*parsed), c.fields) << c.line;
  }
}

TEST(RouteLine, OnlyALineThatNamesAStationIsARoutingLine) {
  const std::string_view kNotRouting[] = {
      "",
      "hello",
      "From: N0USR",
      "r:241124/0927Z @:GE8PZT.#24.GBR.EU",
      " R:241124/0927Z @:GE8PZT.#24.GBR.EU",
      "R",
      "R:",
      "R:241124/0927Z",
      "R:241124/0927Z [Lamanva] XrLin504a $:37_PA2SNK",
      "R:241124/0927Z @: #:12",
      "R:241124/0927Z @:.#24.GBR.EU",
      "R:241124/0927Z @",
      "R:241124/0927Z 12@",
      "R:241124/0927Z x12@N0CALL",
      "R:241124/0927Z@:GE8PZT.#24.GBR.EU",
  };
  for (std::string_view line : kNotRouting) EXPECT_EQ(Parsed(line), "not a routing line") << line;
}

// A RouteLine reused for line after line holds only the last one: nothing of a richer line
// before it stays behind.
TEST(RouteLine, AReusedLineHoldsOnlyTheLastOne) {
  const std::string_view kRich = "R:20240230/0927l  @N0CALL.EU.X [Home] #:5 $:B1 [] soft \xe9 ware";
  const std::string_view kLines[] = {
      "R:241124/0927Z 12@VE2PKT",
      "R:241124/0927l @:GE8PZT.#24.GBR.EU [Lamanva] #:2315 XrLin504a",
      "R:980717/1229 0@DB0PV.#BAY.DEU.EU",
  };
  for (std::string_view line : kLines) {
    RouteLine reused;
    ASSERT_TRUE(ParseRouteLine(kRich, reused));
    ASSERT_TRUE(ParseRouteLine(line, reused)) << line;
    EXPECT_EQ(Fields(reused), Parsed(line));
  }
}

std::string ManualPage() {
  return trackr::testing::ReadFileBytes(trackr::testing::SourcePath("docs/man/trackr-paths.1"));
}

// Other tools read the names: each is listed and explained in the manual page, once.
TEST(RouteLine, EveryAnomalyNameIsInTheManualPage) {
  const std::string page = ManualPage();
  ASSERT_FALSE(page.empty());
  std::set<std::string_view> seen;
  for (std::string_view name : AnomalyNames()) {
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    const std::string entry = "\n.TP\n.B " + std::string(name) + "\n";
    EXPECT_NE(page.find(entry), std::string::npos) << name << " is not in the manual";
  }
  // And the list of them holds no other.
  const std::size_t start = page.find(".SS Anomalies");
  ASSERT_NE(start, std::string::npos);
  const std::string section = page.substr(start, page.find("\n.S", start + 1) - start);
  std::size_t entries = 0;
  for (std::size_t at = 0; (at = section.find("\n.TP\n.B ", at)) != std::string::npos; ++at) {
    ++entries;
  }
  EXPECT_EQ(entries, AnomalyNames().size());
}

}  // namespace
}  // namespace paths
