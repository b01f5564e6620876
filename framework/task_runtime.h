#pragma once
// The asynchronous task runtime: a small pool of worker threads, started on
// first use, that runs queued work in order of arrival.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrio::framework {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 2) : workers_(workers ? workers : 1) {}
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> work);

 private:
  void worker();

  unsigned workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace kestrio::framework
