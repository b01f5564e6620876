/*
 * Encodes answers as "+" or "-" followed by the text, and turns a request packet into an answer
 * packet through the handler map. The window process asks under a lock, so each request gets its
 * own answer. A process-wide atomic pointer holds the link. elevation_of asks that link, or uses
 * the effective uid when there is no link.
 */
#include "platform/supervisor_channel.h"

#include <atomic>

namespace kestrio::platform {

namespace {

// Atomic so that supervisor_link, read from any thread, sees the pointer that set_supervisor_link
// stored.
std::atomic<SupervisorLink*> the_link{nullptr};

}  // namespace

std::string encode_answer(const Result<std::string>& answer) {
  return answer ? "+" + *answer : "-" + answer.error();
}

Result<std::string> decode_answer(std::string_view packet) {
  if (packet.starts_with('+')) return std::string(packet.substr(1));
  if (packet.starts_with('-')) return fail(std::string(packet.substr(1)));
  return fail("Nieprawidłowa odpowiedź procesu nadzorującego");
}

std::string ChannelHandlers::answer(std::string_view packet) const {
  auto handler = handlers_.find(packet);
  if (handler == handlers_.end()) return encode_answer(fail(std::string(kRequestFailed)));
  auto answer = handler->second();
  // What went wrong stays with the supervisor.
  if (!answer) return encode_answer(fail(std::string(kRequestFailed)));
  return encode_answer(answer);
}

Result<std::string> SupervisorLink::ask(std::string_view name) {
  std::scoped_lock lock(mutex_);
  // The lock spans both the send and the receive, so two threads cannot take each other's answers.
  if (auto sent = send_packet(name); !sent) return fail(sent.error());
  auto packet = receive_packet();
  if (!packet) return fail(packet.error());
  return decode_answer(*packet);
}

SupervisorLink* supervisor_link() { return the_link.load(); }
void set_supervisor_link(SupervisorLink* link) { the_link.store(link); }

Result<bool> elevation_of(SupervisorLink* link, std::uint32_t effective_uid) {
  if (!link) return effective_uid == 0;
  // The window process's token is the supervisor's: what it cannot tell is
  // the elevation information that could not be read.
  auto answer = link->ask(kAskIsAdmin);
  // Only the exact texts "true" and "false" count. A failed ask or any other answer is an error,
  // never a guess from the uid.
  if (answer && *answer == "true") return true;
  if (answer && *answer == "false") return false;
  return fail("Nie udało się odczytać poziomu uprawnień");
}

}  // namespace kestrio::platform
