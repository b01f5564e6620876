#pragma once
// A window of its own for a message that ends the program: no web view, no
// keyboard grab, no desktop queries. Also the question of which kind of
// display the toolkit opens, asked before the application's window exists.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kestrio::framework {

enum class DisplayServer {
  x11,       // an X server of its own
  xwayland,  // the X server of a Wayland compositor: X11 to its clients, but not the whole desktop
  other,     // a display of another kind (Wayland, Broadway...)
};

// Opens the display the toolkit chooses, as the application would; nothing
// when no display can be opened.
std::optional<DisplayServer> open_display();

struct Notice {
  std::string application;              // the program's name for the desktop (its app id)
  std::string title;                    // the window's title
  std::string heading;                  // the large line at the top
  std::vector<std::string> paragraphs;  // the text, one label each
  std::string button;                   // the one button; it ends the program
};

// Shows the notice and runs until its button is pressed or the window is
// closed; answers the exit code (0), or an error text when no display can be
// opened.
Result<int> show_notice(const Notice& notice);

// Shows the notice in a running application, whose main loop serves it:
// `done` runs once, on the main loop, when its button is pressed or the window
// is closed; the window is gone by then.
void open_notice(const Notice& notice, std::function<void()> done);

}  // namespace kestrio::framework
