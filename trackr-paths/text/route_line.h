// Reading one "R:" routing line as boards of every kind wrote it (FBB, BPQ, XRouter, OpenBCM,
// JNOS, DPBox, PoPT...), with what is odd about it named. On the ingest's hot path: no regular
// expression, and no allocation once a reused RouteLine's strings have grown to the lines' size.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "trackr-paths/text/routing.h"

namespace paths {

// The anomaly names, as the manual page explains them. Other tools read them: they never change
// once released. Each fits in std::string's inline buffer (15 bytes), so none allocates.
namespace anomaly {
inline constexpr std::string_view kNoZone = "no-zone";
inline constexpr std::string_view kLocalTime = "local-time";
inline constexpr std::string_view kFourDigitYear = "four-digit-year";
inline constexpr std::string_view kCenturyDigit = "century-digit";
inline constexpr std::string_view kBadStamp = "bad-stamp";
inline constexpr std::string_view kNoColon = "no-colon";
inline constexpr std::string_view kNoAddress = "no-address";
inline constexpr std::string_view kAddressOrder = "address-order";
inline constexpr std::string_view kHomeInAddress = "home-in-address";
inline constexpr std::string_view kEmptyQth = "empty-qth";
inline constexpr std::string_view kUnclosedQth = "unclosed-qth";
inline constexpr std::string_view kDoubleBlank = "double-blank";
inline constexpr std::string_view kHighBytes = "high-bytes";
}  // namespace anomaly

// Every anomaly name, in the order a RouteLine lists the ones it has.
std::span<const std::string_view> AnomalyNames();

// The routing line `line` (its CR LF, if any, and trailing blanks ignored), or none when it is
// not one at all: it does not begin "R:", or no word of it names a station ("@:CALL...",
// "@CALL..." or "NUMBER@CALL..."). A line that is a routing line always gives one, however odd;
// what is odd is in its anomalies (an unreadable time stamp leaves the stamp empty).
std::optional<RouteLine> ParseRouteLine(std::string_view line);

// The same into `into`, reusing its strings' room; false (and `into` left unspecified) where
// the other gives none.
bool ParseRouteLine(std::string_view line, RouteLine& into);

}  // namespace paths
