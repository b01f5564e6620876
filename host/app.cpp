#include "host/app.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "framework/context.h"
#include "host/file_logs.h"
#include "host/process_commands.h"
#include "host/session_check.h"
#include "host/web_view_events.h"
#include "platform/user_namespaces.h"
#include "web/context/app_context.h"

namespace kestrio::host {

namespace {

// Builds the context on a thread with an 8 MiB stack and joins it.
std::unique_ptr<framework::AppContext> build_context_with_big_stack() {
  struct Slot {
    std::unique_ptr<framework::AppContext> context;
    bool failed = false;
  } slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* s = static_cast<Slot*>(p);
    try {
      s->context = web::build_context_on_thread();
    } catch (...) {
      s->failed = true;
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: error " << rc << "\n";
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (slot.failed || !slot.context) {
    std::cerr << "application context failed during creation\n";
    std::exit(101);
  }
  return std::move(slot.context);
}

}  // namespace

int run_app() {
  auto& clock = platform::system_clock();
  auto& env = platform::system_environment();
  auto& exe = platform::running_executable();
  static FileLogs logs(clock, env, exe);
  // Before the elevation and before any guard: a session that cannot be
  // locked down gets its notice and nothing else.
  if (auto code = refuse_session_without_x11(env, logs)) return *code;
  static Services services{clock, env, exe, platform::system_programs(), logs};
  static const CommandTable table = build_command_table();

  framework::Builder builder;
  // The web engine sandboxes its web processes with bubblewrap; a window
  // process of a desktop user may run on a system that gives users no user
  // namespaces, and would then show nothing at all.
  builder.web_sandbox = geteuid() == 0 || platform::can_make_user_namespace();
  if (!builder.web_sandbox)
    logs.write_sys_log(
        "[WARN] Procesy strony działają bez piaskownicy: system nie pozwala użytkownikom tworzyć przestrzeni nazw "
        "użytkownika");
  builder.setup = [](framework::App& app) { setup_app(app, services); };
  handle_web_view_events(builder, logs);
  builder.download_dir = [] { return services.env.download_dir(); };
  builder.invoke = [](framework::Invoke&& call, framework::App& app) {
    return dispatch_command(table, services, std::move(call), app);
  };
  auto context = build_context_with_big_stack();
  auto result = framework::run(std::move(builder), std::move(context));
  if (!result) {
    std::cerr << "error while running kestrio application: " << result.error() << "\n";
    return 101;
  }
  return *result;
}

}  // namespace kestrio::host
