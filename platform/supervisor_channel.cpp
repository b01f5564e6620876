#include "platform/supervisor_channel.h"

#include <algorithm>
#include <atomic>

namespace kestrio::platform {

namespace {

bool is_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::atomic<SupervisorLink*> the_link{nullptr};

}  // namespace

std::string encode_request(std::string_view name, std::string_view argument) {
  std::string packet(name);
  if (!argument.empty()) packet.append("\n").append(argument);
  return packet;
}

std::optional<ChannelRequest> decode_request(std::string_view packet) {
  auto cut = packet.find('\n');
  std::string_view name = packet.substr(0, cut);
  if (!is_name(name)) return std::nullopt;
  ChannelRequest request{std::string(name), {}};
  if (cut != std::string_view::npos) request.argument = std::string(packet.substr(cut + 1));
  return request;
}

std::string encode_answer(const Result<std::string>& answer) {
  return answer ? "+" + *answer : "-" + answer.error();
}

Result<std::string> decode_answer(std::string_view packet) {
  if (packet.starts_with('+')) return std::string(packet.substr(1));
  if (packet.starts_with('-')) return fail(std::string(packet.substr(1)));
  return fail("Nieprawidłowa odpowiedź procesu nadzorującego");
}

std::string ChannelHandlers::answer(std::string_view packet) const {
  auto request = decode_request(packet);
  if (!request) return encode_answer(fail("Nieprawidłowe zapytanie do procesu nadzorującego"));
  auto handler = handlers_.find(request->name);
  if (handler == handlers_.end()) return encode_answer(fail("Nieznane zapytanie: " + request->name));
  return encode_answer(handler->second(request->argument));
}

Result<std::string> SupervisorLink::ask(std::string_view name, std::string_view argument) {
  std::scoped_lock lock(mutex_);
  if (auto sent = send_packet(encode_request(name, argument)); !sent) return fail(sent.error());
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
  if (answer && *answer == "true") return true;
  if (answer && *answer == "false") return false;
  return fail("Nie udało się odczytać poziomu uprawnień");
}

}  // namespace kestrio::platform
