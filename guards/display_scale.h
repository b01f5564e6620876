#pragma once
// Whether the display is scaled to 100 %: its logical DPI against 96.
#include <string>

#include "host/services.h"
#include "platform/result.h"

namespace kestrio::guards {

struct DisplayScale {
  float scale_percent = 100.0f;  // rounded to one decimal
  int dpi = 96;
  bool is_100 = true;
};

DisplayScale display_scale_for(int dpi);
// {"scale_percent":..,"dpi":..,"is_100":..}, the per cent as the shortest
// decimal of the 32-bit value, whole numbers with ".0".
std::string display_scale_json_text(const DisplayScale& scale);
Result<DisplayScale> check_windows_display_scale(host::Services& services);

}  // namespace kestrio::guards
