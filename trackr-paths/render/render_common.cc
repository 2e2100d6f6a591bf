// What the formats share: times and numbers written the one way.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "trackr-paths/render/render.h"

namespace paths {

std::string PlainNumber(double value) {
  char text[64];
  if (std::fabs(value) < 0.0005) return "0";  // never "-0"
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

}  // namespace paths
