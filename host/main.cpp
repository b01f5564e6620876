#include <cstdio>
#include <cstdlib>

#include "host/app.h"

int main() {
  int code = kestrio::host::run_app();
  // The guard threads are detached and never told to stop: end the process
  // here rather than run static destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}
