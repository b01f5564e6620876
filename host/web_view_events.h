#pragma once
// What the host makes of the web view's own events: the end of the page's web
// engine and the print requests, file choosers and downloads that the web view
// refused. Each is one line of the system log; an engine that keeps ending
// gets the notice that the page cannot be shown, whose button ends the
// program.
#include <string>

#include "framework/app.h"
#include "host/logs.h"

namespace kestrio::host {

// The exit code of the program ended from the notice: the examination could
// not go on.
inline constexpr int kEngineGoneExitCode = 1;

// The system log's "[ERROR] ..." line for an end of the engine.
std::string engine_end_line(const framework::EngineEnd& end);

// The system log's "[SECURITY] ..." line for a refused request.
std::string refusal_line(const framework::Refusal& refusal);

// The notice shown in the examination window's place.
framework::Notice engine_gone_notice();

// The notice's button: the supervisor, if any, takes the end for the
// program's own, and the program ends with kEngineGoneExitCode.
void end_after_engine_notice(framework::App& app);

// Puts the four hooks into the builder; `logs` must outlive the application.
void handle_web_view_events(framework::Builder& builder, Logs& logs);

}  // namespace kestrio::host
