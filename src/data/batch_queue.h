#pragma once
// Batches of records handed from one thread to another in order, at most a
// few of them waiting: the thread that fills them waits for room, the one
// that takes them waits for a batch. Either side can stop() the hand-over
// (the other side then sees push() or pop() answer false); finish() tells
// the taking side that no more batches come.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ptg {

template <class Item>
class BatchQueue {
 public:
  static constexpr size_t kWaiting = 4;
  struct Batch {
    std::string bytes;       // the records, one after the other
    std::vector<Item> rows;  // what goes with each, when anything does
  };

  // False when the hand-over was stopped.
  bool push(Batch&& b) {
    std::unique_lock lock(m_);
    room_.wait(lock, [&] { return stopped_ || full_.size() < kWaiting; });
    if (stopped_) return false;
    full_.push_back(std::move(b));
    ready_.notify_one();
    return true;
  }
  // False once every batch is taken after finish(), or after stop().
  bool pop(Batch& b) {
    std::unique_lock lock(m_);
    ready_.wait(lock, [&] { return stopped_ || finished_ || !full_.empty(); });
    if (stopped_ || full_.empty()) return false;
    b = std::move(full_.front());
    full_.pop_front();
    room_.notify_one();
    return true;
  }
  // An empty batch to fill, its storage reused when one came back.
  Batch spare() {
    std::lock_guard lock(m_);
    Batch b;
    if (!spare_.empty()) {
      b = std::move(spare_.back());
      spare_.pop_back();
    }
    b.bytes.clear();
    b.rows.clear();
    return b;
  }
  void giveBack(Batch&& b) {
    std::lock_guard lock(m_);
    if (spare_.size() < kWaiting) spare_.push_back(std::move(b));
  }
  void finish() {
    std::lock_guard lock(m_);
    finished_ = true;
    ready_.notify_all();
  }
  void stop() {
    std::lock_guard lock(m_);
    stopped_ = true;
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<Batch> full_;
  std::vector<Batch> spare_;
  bool finished_ = false, stopped_ = false;
};

}  // namespace ptg
