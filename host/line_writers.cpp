#include "host/line_writers.h"

#include <algorithm>

namespace kestrio::host {

void LineWriters::add(std::string line, SteadyTime now) {
  queue_.push_back(std::move(line));
  tend(now);
}

void LineWriters::tend(SteadyTime now) {
  std::erase_if(killed_, [this](int writer) { return processes_.ended(writer).has_value(); });
  for (;;) {
    if (running_) {
      if (auto end = processes_.ended(running_->writer)) {
        running_.reset();
        if (end->signalled) {
          failed();  // it may have been ended before it wrote: the line again
        } else {
          // An exit of its own: the writer did what it could (a drive that
          // is gone or refuses the line is no reason to try once more).
          const std::string line = std::move(queue_.front());
          queue_.pop_front();
          tries_ = 0;
          finished_(line, end->number == 0);
        }
      } else if (now >= running_->deadline) {
        processes_.kill(running_->writer);
        killed_.push_back(running_->writer);
        running_.reset();
        failed();
      } else {
        return;
      }
    }
    if (queue_.empty()) return;
    if (auto writer = processes_.start(queue_.front())) {
      running_ = Running{*writer, now + kWriterTime};
    } else {
      failed();
    }
  }
}

void LineWriters::failed() {
  if (++tries_ < kTries) return;
  const std::string line = std::move(queue_.front());
  queue_.pop_front();
  tries_ = 0;
  finished_(line, false);
}

int LineWriters::descriptor() const { return running_ ? processes_.descriptor(running_->writer) : -1; }

std::optional<std::chrono::milliseconds> LineWriters::due(SteadyTime now) const {
  if (!running_) return std::nullopt;
  if (running_->deadline <= now) return std::chrono::milliseconds(0);
  // Rounded up, so that a wait of that long ends past the deadline.
  return std::chrono::ceil<std::chrono::milliseconds>(running_->deadline - now);
}

}  // namespace kestrio::host
