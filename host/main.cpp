#include "host/app.h"

int main() { return kestrio::host::run_app(); }
