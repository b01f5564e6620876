#include "guards/keysym_map.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrio::guards {

namespace {

constexpr unsigned kXkAltL = 0xffe9, kXkAltR = 0xffea, kXkMetaL = 0xffe7, kXkMetaR = 0xffe8;
constexpr unsigned kXkIsoLevel3Shift = 0xfe03, kXkModeSwitch = 0xff7e;

// Sorted by keysym for binary search.
constexpr std::pair<unsigned, unsigned> kTable[] = {
    {0x20, 0x20},    // space
    {0x21, 0x31},    // exclam (Shift+1)
    {0x22, 0xDE},    // quotedbl
    {0x23, 0x33},    // numbersign
    {0x24, 0x34},    // dollar
    {0x25, 0x35},    // percent
    {0x26, 0x37},    // ampersand
    {0x27, 0xDE},    // apostrophe
    {0x28, 0x39},    // parenleft
    {0x29, 0x30},    // parenright
    {0x2a, 0x38},    // asterisk
    {0x2b, 0xBB},    // plus
    {0x2c, 0xBC},    // comma
    {0x2d, 0xBD},    // minus
    {0x2e, 0xBE},    // period
    {0x2f, 0xBF},    // slash
    {0x3a, 0xBA},    // colon
    {0x3b, 0xBA},    // semicolon
    {0x3c, 0xBC},    // less
    {0x3d, 0xBB},    // equal
    {0x3e, 0xBE},    // greater
    {0x3f, 0xBF},    // question
    {0x40, 0x32},    // at
    {0x5b, 0xDB},    // bracketleft
    {0x5c, 0xDC},    // backslash
    {0x5d, 0xDD},    // bracketright
    {0x5e, 0x36},    // asciicircum
    {0x5f, 0xBD},    // underscore
    {0x60, 0xC0},    // grave
    {0x7b, 0xDB},    // braceleft
    {0x7c, 0xDC},    // bar
    {0x7d, 0xDD},    // braceright
    {0x7e, 0xC0},    // asciitilde
    {0xd3, 0x4F},    // Oacute
    {0xf3, 0x4F},    // oacute
    {0x1a1, 0x41},   // Aogonek
    {0x1a3, 0x4C},   // Lstroke
    {0x1a6, 0x53},   // Sacute
    {0x1ac, 0x58},   // Zacute
    {0x1af, 0x5A},   // Zabovedot
    {0x1b1, 0x41},   // aogonek
    {0x1b3, 0x4C},   // lstroke
    {0x1b6, 0x53},   // sacute
    {0x1bc, 0x58},   // zacute
    {0x1bf, 0x5A},   // zabovedot
    {0x1c6, 0x43},   // Cacute
    {0x1ca, 0x45},   // Eogonek
    {0x1d1, 0x4E},   // Nacute
    {0x1e6, 0x43},   // cacute
    {0x1ea, 0x45},   // eogonek
    {0x1f1, 0x4E},   // nacute
    {0xfe03, 0xA5},  // ISO_Level3_Shift (AltGr)
    {0xfe20, 0x09},  // ISO_Left_Tab (Shift+Tab)
    {0xff08, 0x08},  // BackSpace
    {0xff09, 0x09},  // Tab
    {0xff0d, 0x0D},  // Return
    {0xff13, 0x13},  // Pause
    {0xff14, 0x91},  // Scroll_Lock
    {0xff15, 0x2C},  // Sys_Req
    {0xff1b, 0x1B},  // Escape
    {0xff50, 0x24},  // Home
    {0xff51, 0x25},  // Left
    {0xff52, 0x26},  // Up
    {0xff53, 0x27},  // Right
    {0xff54, 0x28},  // Down
    {0xff55, 0x21},  // Prior
    {0xff56, 0x22},  // Next
    {0xff57, 0x23},  // End
    {0xff58, 0x0C},  // Begin
    {0xff61, 0x2C},  // Print
    {0xff63, 0x2D},  // Insert
    {0xff67, 0x5D},  // Menu
    {0xff6b, 0x03},  // Break
    {0xff7e, 0xA5},  // Mode_switch
    {0xff7f, 0x90},  // Num_Lock
    {0xff80, 0x20},  // KP_Space
    {0xff89, 0x09},  // KP_Tab
    {0xff8d, 0x0D},  // KP_Enter
    {0xff95, 0x24},  // KP_Home
    {0xff96, 0x25},  // KP_Left
    {0xff97, 0x26},  // KP_Up
    {0xff98, 0x27},  // KP_Right
    {0xff99, 0x28},  // KP_Down
    {0xff9a, 0x21},  // KP_Prior
    {0xff9b, 0x22},  // KP_Next
    {0xff9c, 0x23},  // KP_End
    {0xff9d, 0x0C},  // KP_Begin
    {0xff9e, 0x2D},  // KP_Insert
    {0xff9f, 0x2E},  // KP_Delete
    {0xffaa, 0x6A},  // KP_Multiply
    {0xffab, 0x6B},  // KP_Add
    {0xffac, 0x6C},  // KP_Separator
    {0xffad, 0x6D},  // KP_Subtract
    {0xffae, 0x6E},  // KP_Decimal
    {0xffaf, 0x6F},  // KP_Divide
    {0xffe1, 0xA0},  // Shift_L
    {0xffe2, 0xA1},  // Shift_R
    {0xffe3, 0xA2},  // Control_L
    {0xffe4, 0xA3},  // Control_R
    {0xffe5, 0x14},  // Caps_Lock
    {0xffe6, 0x14},  // Shift_Lock
    {0xffe7, 0xA4},  // Meta_L
    {0xffe8, 0xA5},  // Meta_R
    {0xffe9, 0xA4},  // Alt_L
    {0xffea, 0xA5},  // Alt_R
    {0xffeb, 0x5B},  // Super_L
    {0xffec, 0x5C},  // Super_R
    {0xffff, 0x2E},  // Delete
};

static_assert(std::ranges::is_sorted(kTable, {}, &std::pair<unsigned, unsigned>::first));

bool is_alt_key(unsigned keysym) {
  return keysym == kXkAltL || keysym == kXkAltR || keysym == kXkMetaL || keysym == kXkMetaR;
}

bool is_right_alt_key(unsigned keysym) {
  return keysym == kXkAltR || keysym == kXkIsoLevel3Shift || keysym == kXkModeSwitch;
}

}  // namespace

unsigned keysym_to_vk(unsigned keysym) {
  if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + 'A';
  if (keysym >= 'A' && keysym <= 'Z') return keysym;
  if (keysym >= '0' && keysym <= '9') return keysym;
  if (keysym >= 0xffbe && keysym <= 0xffd5) return keysym - 0xffbe + 0x70;  // F1 to F24
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return keysym - 0xffb0 + 0x60;  // KP_0 to KP_9
  auto it = std::ranges::lower_bound(kTable, keysym, {}, &std::pair<unsigned, unsigned>::first);
  if (it != std::end(kTable) && it->first == keysym) return it->second;
  return 0;
}

KeyEventInput XKeyTranslator::translate(const framework::KeyEvent& event) {
  KeyEventInput key;
  key.vk = keysym_to_vk(event.keysym);
  key.ctrl_held = event.ctrl;
  key.shift_held = event.shift;
  // The modifier state is the one before this event. A right Alt whose release
  // went elsewhere (while the keyboard was not held) is forgotten as soon as no
  // Alt modifier is down any more.
  if (!event.alt && !event.altgr) right_alt_down_ = false;
  key.right_alt_held = event.altgr || right_alt_down_;
  // Alt held without Ctrl makes a system key message, as does the Alt key itself.
  bool alt = (event.alt || is_alt_key(event.keysym)) && !event.ctrl;
  if (event.press) key.message = alt ? kWmSysKeyDown : kWmKeyDown;
  else key.message = alt ? kWmSysKeyUp : kWmKeyUp;
  if (is_right_alt_key(event.keysym)) right_alt_down_ = event.press;
  return key;
}

}  // namespace kestrio::guards
