#pragma once
#include <memory>
#include <set>
#include <string>

#include "framework/context.h"

namespace kestrio::web {

// The whole application context, built once at start.
std::unique_ptr<framework::AppContext> build_generated_context();
// The body of the context thread.
std::unique_ptr<framework::AppContext> build_context_on_thread();
// The framework commands that the window "main" may call.
std::set<std::string> allowed_framework_commands();

}  // namespace kestrio::web
