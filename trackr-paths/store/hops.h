// A path's hops as the store keeps them: of each routing line that parsed, what the report reads
// (the station, its address, the stamp and its zone, the anomalies), in a few bytes. The
// station and its address are an id of the store's stations table; the rest of a line (number,
// BID, QTH, software) is not kept.
//
// Per hop, the origin first: a varint of the station's id; a varint of flags (bit 0 stamped,
// bit 1 the stamp's step in seconds rather than minutes, bits 2-3 the zone, then one bit for
// each anomaly in AnomalyNames()' order); when stamped, a zigzag varint of the step from the
// stamp before it, the first from the path's `newest`. Stamps are whole minutes, and the steps
// along a path small: one or two bytes each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/text/routing.h"

namespace paths {

// A station as the stations table keeps it.
struct Station {
  std::string call;
  std::string address;
};

class HopWriter {
 public:
  // Starts the hops of a path whose `newest` column is `reference`.
  void Begin(std::int64_t reference);
  void Add(std::uint64_t station, const RouteLine& hop);
  const std::string& bytes() const { return bytes_; }

 private:
  void Varint(std::uint64_t value);

  std::string bytes_;
  std::int64_t previous_ = 0;
};

// Reads the hops of `bytes` into `hops`, origin first, naming each station from `stations` (by
// id). The hops' other fields are left empty. False when the bytes are no hops or name a station
// that is not there: a damaged store.
bool DecodeHops(std::string_view bytes, std::int64_t reference,
                const std::vector<Station>& stations, std::vector<RouteLine>& hops);

}  // namespace paths
