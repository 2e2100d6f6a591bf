/*
 * Packs the hops of a path into bytes and unpacks them again. HopWriter needs Begin before the
 * first Add of each path, as each stamp is written as a step from the one before; DecodeHops adds
 * the steps up again and so needs the same reference. Both sides take the anomaly bits from the
 * order of AnomalyNames(), so reordering those names changes what bytes already written mean.
 */
#include "trackr-paths/store/hops.h"

#include <span>

#include "trackr-paths/text/route_line.h"

namespace paths {

namespace {

constexpr unsigned kStamped = 1;
constexpr unsigned kInSeconds = 2;
constexpr unsigned kZoneShift = 2;
constexpr unsigned kZoneMask = 3;
constexpr unsigned kAnomalyShift = 4;
constexpr std::int64_t kMinute = 60;

unsigned ZoneCode(Zone zone) {
  switch (zone) {
    case Zone::kUtc:
      return 0;
    case Zone::kLocal:
      return 1;
    case Zone::kNone:
      break;
  }
  return 2;
}

// Unsigned arithmetic throughout: a step between two stamps of any years stays defined.
std::uint64_t ZigZag(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return value < 0 ? ~(bits << 1) : bits << 1;
}

std::int64_t UnZigZag(std::uint64_t value) {
  return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

// False when the bytes run out mid-number or a tenth byte still asks for more.
bool ReadVarint(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

void HopWriter::Begin(std::int64_t reference) {
  bytes_.clear();
  previous_ = reference;
}

// Seven bits a byte, lowest first, the top bit set on all but the last: 300 becomes AC 02.
void HopWriter::Varint(std::uint64_t value) {
  while (value >= 0x80) {
    bytes_ += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes_ += static_cast<char>(value);
}

void HopWriter::Add(std::uint64_t station, const RouteLine& hop) {
  const std::span<const std::string_view> names = AnomalyNames();
  // A local-time hop with a whole-minute stamp and no anomaly ends up with flags 5: zone 1 shifted
  // by 2, plus kStamped.
  std::uint64_t flags = ZoneCode(hop.zone) << kZoneShift;
  for (const std::string& anomaly : hop.anomalies) {
    // The parser names only these; a line holds each once.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == anomaly) flags |= std::uint64_t{1} << (kAnomalyShift + i);
    }
  }
  std::uint64_t step = 0;
  if (hop.stamp) {
    flags |= kStamped;
    const std::int64_t seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(*hop.stamp) -
                                                           static_cast<std::uint64_t>(previous_));
    // From 1000 to 880 is -120 seconds, so -2 minutes, written as 3 in one byte. A step of 90
    // seconds sets kInSeconds and is written as 180, in two bytes.
    if (seconds % kMinute == 0) {
      step = ZigZag(seconds / kMinute);
    } else {
      flags |= kInSeconds;
      step = ZigZag(seconds);
    }
    // Moves only on stamped hops, so the next step skips over unstamped ones, as in DecodeHops.
    previous_ = *hop.stamp;
  }
  Varint(station);
  Varint(flags);
  if (hop.stamp) Varint(step);
}

bool DecodeHops(std::string_view bytes, std::int64_t reference,
                const std::vector<Station>& stations, std::vector<RouteLine>& hops) {
  const std::span<const std::string_view> names = AnomalyNames();
  std::size_t count = 0, at = 0;
  std::int64_t previous = reference;
  while (at < bytes.size()) {
    std::uint64_t station = 0, flags = 0, step = 0;
    if (!ReadVarint(bytes, at, station) || !ReadVarint(bytes, at, flags)) return false;
    // The id is the index into `stations`; an empty call marks an id with no station.
    if (station >= stations.size() || stations[station].call.empty()) return false;
    // A bit above the last known anomaly has no name to decode to, so the bytes are refused.
    if (flags >> (kAnomalyShift + names.size()) != 0) return false;
    const unsigned zone = flags >> kZoneShift & kZoneMask;
    if (zone > 2) return false;
    // The elements are reused from path to path, and with them their strings' room.
    if (count == hops.size()) hops.emplace_back();
    RouteLine& hop = hops[count++];
    hop.station = stations[station].call;
    hop.address = stations[station].address;
    hop.zone = zone == 0 ? Zone::kUtc : zone == 1 ? Zone::kLocal : Zone::kNone;
    hop.stamp.reset();
    if ((flags & kStamped) != 0) {
      if (!ReadVarint(bytes, at, step)) return false;
      // The multiplication is unsigned so that a huge step from damaged bytes wraps instead of
      // overflowing.
      const std::int64_t seconds =
          (flags & kInSeconds) != 0
              ? UnZigZag(step)
              : static_cast<std::int64_t>(static_cast<std::uint64_t>(UnZigZag(step)) * kMinute);
      previous = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous) +
                                           static_cast<std::uint64_t>(seconds));
      hop.stamp = previous;
    }
    hop.anomalies.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if ((flags >> (kAnomalyShift + i) & 1) != 0) hop.anomalies.emplace_back(names[i]);
    }
  }
  // Drops elements left from a longer path before. After a false return this has not run, so
  // `hops` must not be used.
  hops.resize(count);
  return true;
}

}  // namespace paths
