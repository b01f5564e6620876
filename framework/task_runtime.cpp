#include "framework/task_runtime.h"

#include <exception>

namespace kestrio::framework {

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskRuntime::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (threads_.empty()) {
      for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { worker(); });
    }
  }
  ready_.notify_one();
}

void TaskRuntime::worker() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      work();
    } catch (const std::exception&) {
      // A task's failure is its own answer; it never ends the runtime.
    }
  }
}

}  // namespace kestrio::framework
