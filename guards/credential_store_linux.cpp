// The credential store over the session user's Secret Service: one item per
// (service, user key) in the default collection, the value as its secret.
//
// How the elevated copy reaches the user's keyring: every operation runs this
// program's own credential helper (guards/credential_helper.h) as the session
// user, with that user's ids and session environment (platform/session_programs.h),
// under a time limit. Root is refused on the user's session bus, and a keyring
// call made here could wait on an unlock prompt that nobody can answer behind
// the examination window; a helper that never unlocks, killed when it has not
// answered in time, keeps every call under two seconds.
//
// The helper lies on the examination drive, which the candidate may pull (or
// whose files they may replace) at any moment: it is copied into memory when
// the store is made, at the program's start, and every call runs that copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "guards/credential_helper.h"
#include "guards/credential_store.h"
#include "platform/beneath.h"
#include "platform/executable.h"
#include "platform/program_image.h"
#include "platform/session_programs.h"
#include "platform/text.h"

namespace kestrio::guards {

namespace {

class HelperStore;

class HelperEntry final : public CredentialEntry {
 public:
  HelperEntry(const HelperStore& store, std::string service, std::string user)
      : store_(store), service_(std::move(service)), user_(std::move(user)) {}

  Result<std::string> read() override;
  Status write(std::string_view value) override;
  Status remove() override;

 private:
  const HelperStore& store_;
  std::string service_;
  std::string user_;
};

class HelperStore final : public CredentialStore {
 public:
  HelperStore(platform::SessionPrograms& programs, CredentialHelper helper, std::chrono::milliseconds time_limit)
      : programs_(programs), helper_(std::move(helper)), time_limit_(time_limit) {}

  Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
    if (service.empty() || user.empty()) return fail("the service and the user key must not be empty");
    if (service.find('\0') != std::string_view::npos || user.find('\0') != std::string_view::npos)
      return fail("the service and the user key must not hold a NUL character");
    // Reaching the service (and its default collection, unlocked) is checked
    // here, so an unreachable or locked keyring is an open failure.
    auto opened = call("open", std::string(service), std::string(user), {});
    if (!opened) return fail(opened.error());
    return std::make_unique<HelperEntry>(*this, std::string(service), std::string(user));
  }

  // Runs one helper operation; its standard output on success, its description otherwise.
  Result<std::string> call(const char* operation, const std::string& service, const std::string& user,
                           std::vector<std::string> extra_env) const {
    if (!helper_.program) return fail("the credential helper is not known: " + helper_.program.error());
    platform::SessionRun run;
    run.time_limit = time_limit_;
    run.extra_env = std::move(extra_env);
    if (helper_.image) run.executable_fd = helper_.image->fd();
    std::vector<std::string> args = helper_.leading_args;
    args.insert(args.end(), {operation, service, user});
    auto result = programs_.run(helper_.program->string(), args, run);
    if (!result) return fail(result.error());
    if (result->exit_code == 0) return std::move(result->out);
    std::string described(trim(utf8_lossy(result->err)));
    if (described.empty()) described = "the credential helper ended with code " + std::to_string(result->exit_code);
    return fail(described);
  }

 private:
  platform::SessionPrograms& programs_;
  CredentialHelper helper_;
  std::chrono::milliseconds time_limit_;
};

Result<std::string> HelperEntry::read() { return store_.call("read", service_, user_, {}); }

Status HelperEntry::write(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return fail("the value holds a NUL character");
  auto done = store_.call("write", service_, user_, {std::string(kCredentialValueVariable) + "=" + std::string(value)});
  if (!done) return fail(done.error());
  return {};
}

Status HelperEntry::remove() {
  auto done = store_.call("remove", service_, user_, {});
  if (!done) return fail(done.error());
  return {};
}

}  // namespace

namespace {

// Whether a process of `effective_uid` may run the open file `fd`: a user's
// process any regular file, a process of root's only one of root's that no one
// else may write.
bool may_run(int fd, std::uint32_t effective_uid) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (effective_uid != 0) return true;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The memory copy of the open file `fd`; nothing when it cannot be made (the
// file is then run by its path).
std::shared_ptr<const platform::ProgramImage> image_of(int fd, const char* name) {
  auto image = platform::ProgramImage::copy_of(fd, name);
  return image ? *image : nullptr;
}

}  // namespace

CredentialHelper credential_helper_for(const Result<std::filesystem::path>& executable,
                                       const std::filesystem::path& own_file, std::uint32_t effective_uid) {
  if (!executable) return {fail(executable.error()), {}, nullptr};
  auto small = platform::open_file_below(executable->parent_path(), kCredentialHelperProgram, O_RDONLY);
  if (small && may_run(small->get(), effective_uid))
    return {executable->parent_path() / kCredentialHelperProgram, {}, image_of(small->get(), kCredentialHelperProgram)};
  platform::UniqueFd own(::open(own_file.c_str(), O_RDONLY | O_CLOEXEC));
  return {*executable, {kCredentialHelperFlag}, own.get() >= 0 ? image_of(own.get(), "kestrio") : nullptr};
}

std::unique_ptr<CredentialStore> helper_credential_store(platform::SessionPrograms& programs, CredentialHelper helper,
                                                         std::chrono::milliseconds time_limit) {
  return std::make_unique<HelperStore>(programs, std::move(helper), time_limit);
}

// Made with the program's services, at its start, while the drive is surely there.
CredentialStore& system_credential_store() {
  static auto store = helper_credential_store(
      platform::session_programs(),
      credential_helper_for(platform::running_executable().path(), "/proc/self/exe", static_cast<std::uint32_t>(geteuid())),
      kCredentialCallLimit);
  return *store;
}

}  // namespace kestrio::guards
