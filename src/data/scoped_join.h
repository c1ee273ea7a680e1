#pragma once
// Joins a thread when the scope that started it ends, however it ends, so
// that the thread is done before anything it uses goes away. `stop`, when
// given, runs first, to release a thread that waits (a batch hand-over).

#include <functional>
#include <thread>
#include <utility>

namespace ptg {

class ScopedJoin {
 public:
  explicit ScopedJoin(std::thread& thread, std::function<void()> stop = {})
      : thread_(thread), stop_(std::move(stop)) {}
  ~ScopedJoin() {
    if (!thread_.joinable()) return;
    if (stop_) stop_();
    thread_.join();
  }
  ScopedJoin(const ScopedJoin&) = delete;
  ScopedJoin& operator=(const ScopedJoin&) = delete;

 private:
  std::thread& thread_;
  std::function<void()> stop_;
};

}  // namespace ptg
