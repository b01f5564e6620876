/*
 * Picks the session uid: the real uid, unless the effective uid is 0 and PKEXEC_UID holds a whole
 * decimal uid.
 */
#include "platform/session_user.h"

#include <charconv>

namespace kestrio::platform {

std::uint32_t session_uid(std::optional<std::string_view> pkexec_uid, std::uint32_t real_uid,
                          std::uint32_t effective_uid) {
  if (effective_uid != 0 || !pkexec_uid || pkexec_uid->empty()) return real_uid;
  std::uint32_t uid = 0;
  const char* first = pkexec_uid->data();
  const char* last = first + pkexec_uid->size();
  auto [end, ec] = std::from_chars(first, last, uid);
  // A sign, an overflow or trailing text such as "10x" makes from_chars fail or stop early, so the
  // real uid is kept.
  if (ec != std::errc() || end != last) return real_uid;
  return uid;
}

}  // namespace kestrio::platform
