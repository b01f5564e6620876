/*
 * Turns a logical DPI into a percentage of 96 rounded to one decimal, marking 96 as 100 %, and
 * writes it as JSON; check_windows_display_scale reads the DPI from the screen service and fails
 * without one.
 */
#include "guards/display_scale.h"

#include <charconv>
#include <cmath>

namespace kestrio::guards {

DisplayScale display_scale_for(int dpi) {
  // In single precision and in this order, so that 102 dpi (1062.5 tenths) rounds up to 106.3.
  float scale = static_cast<float>(dpi);
  scale = scale / 96.0f;
  scale = scale * 100.0f;
  scale = scale * 10.0f;
  scale = std::round(scale);
  scale = scale / 10.0f;
  return {scale, dpi, dpi == 96};
}

std::string display_scale_json_text(const DisplayScale& s) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, s.scale_percent, std::chars_format::fixed);
  std::string number = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  // Fixed to_chars prints the shortest round-trip digits, so 100 gives "100" and gets ".0"; a
  // failed conversion becomes "0.0".
  if (number.find('.') == std::string::npos) number += ".0";
  return "{\"scale_percent\":" + number + ",\"dpi\":" + std::to_string(s.dpi) +
         ",\"is_100\":" + (s.is_100 ? "true" : "false") + "}";
}

Result<DisplayScale> check_windows_display_scale(host::Services& services) {
  auto dpi = services.screen.logical_dpi();
  if (!dpi) return fail("GetDC failed");
  return display_scale_for(*dpi);
}

}  // namespace kestrio::guards
