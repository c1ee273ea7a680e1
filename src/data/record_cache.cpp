#include "data/record_cache.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace ptg {

// One block read ahead at a time, on a thread that lives as long as the
// pass that reads on through the table.
class RecordCache::Ahead {
 public:
  explicit Ahead(const AheadReader& read) : read_(read) {}
  ~Ahead() {
    {
      const std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Starts reading `bytes` at `offset`: the records [first, first + count).
  // False when no thread can be had.
  bool start(uint32_t first, uint32_t count, size_t bytes, file::Offset offset) {
    std::unique_lock<std::mutex> l(m_);
    settle(l);  // a read still running keeps its buffer until it ends
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    first_ = first;
    count_ = count;
    bytes_ = bytes;
    offset_ = offset;
    state_ = State::Wanted;
    l.unlock();
    cv_.notify_all();
    return true;
  }

  bool covers(uint32_t recno) {
    const std::lock_guard<std::mutex> l(m_);
    return state_ != State::Idle && holds(recno);
  }

  // When the read covers `recno`: waits for it, and when it succeeded swaps
  // its bytes into `data` and tells which records they are.
  bool take(uint32_t recno, std::string& data, uint32_t& first, uint32_t& count) {
    std::unique_lock<std::mutex> l(m_);
    if (state_ == State::Idle || !holds(recno)) return false;
    settle(l);
    state_ = State::Idle;
    if (err_ != 0) return false;
    data.swap(buf_);
    first = first_;
    count = count_;
    return true;
  }

  // Forgets the read, waiting for it to end when it is running.
  void cancel() {
    std::unique_lock<std::mutex> l(m_);
    settle(l);
    state_ = State::Idle;
  }

 private:
  enum class State { Idle, Wanted, Reading, Done };

  bool holds(uint32_t recno) const { return recno >= first_ && recno - first_ < count_; }
  void settle(std::unique_lock<std::mutex>& l) {
    cv_.wait(l, [this] { return state_ != State::Wanted && state_ != State::Reading; });
  }
  void run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || state_ == State::Wanted; });
      if (stop_) return;
      state_ = State::Reading;
      const size_t bytes = bytes_;
      const file::Offset offset = offset_;
      l.unlock();
      int err = 0;
      try {
        buf_.resize(bytes);
        err = read_(buf_.data(), bytes, offset);
      } catch (...) {
        err = -1;  // read again through the table, which reports it
      }
      l.lock();
      err_ = err;
      state_ = State::Done;
      cv_.notify_all();
    }
  }

  const AheadReader& read_;
  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
  State state_ = State::Idle;
  // The read: set by the cursor's thread before it starts, read by both.
  uint32_t first_ = 0, count_ = 0;
  size_t bytes_ = 0;
  file::Offset offset_ = 0;
  int err_ = 0;
  std::string buf_;  // the reading thread's while a read runs
};

RecordCache::RecordCache(Reader read) : read_(std::move(read)) {}
RecordCache::~RecordCache() = default;

void RecordCache::readAheadWith(AheadReader read) {
  ahead_.reset();
  aheadRead_ = std::move(read);
}

void RecordCache::startAhead(const Block& b) {
  if (!aheadRead_ || b.count == 0) return;
  const uint32_t next = b.first + b.count;
  if (next > count_) return;
  const uint32_t per = std::max<uint32_t>(1, static_cast<uint32_t>(kReadBlock / recordLength_));
  const uint32_t n = std::min(per, count_ - next + 1);
  if (!ahead_) ahead_ = std::make_unique<Ahead>(aheadRead_);
  if (!ahead_->start(next, n, static_cast<size_t>(n) * recordLength_, offsetOf(next))) {
    // No thread to be had: the blocks are read as they are reached.
    ahead_.reset();
    aheadRead_ = nullptr;
  }
}

void RecordCache::cancelAhead() {
  if (ahead_) ahead_->cancel();
}

namespace {
// A window starts with this many records after a jump; it doubles while the
// cursor moves on from one window to the next.
constexpr size_t kFirstWindow = 64;
}  // namespace

void RecordCache::reset(uint32_t headerLength, uint32_t recordLength, uint32_t count) {
  headerLength_ = headerLength;
  recordLength_ = recordLength < 1 ? 1 : recordLength;
  count_ = count;
  drop();
}

void RecordCache::drop() {
  cancelAhead();
  for (auto& b : blocks_) {
    b.first = 0;
    b.count = 0;
  }
  windowCount_ = 0;
  windowed_ = false;
  served_ = 0;
  misses_ = 0;
}

void RecordCache::release() {
  drop();
  ahead_.reset();
  window_.reset();
  windowBytes_ = 0;
  std::string().swap(scratch_);
  std::vector<std::pair<uint32_t, uint32_t>>().swap(wanted_);
}

void RecordCache::dropRecord(uint32_t recno) {
  if (ahead_ && ahead_->covers(recno)) ahead_->cancel();
  for (auto& b : blocks_)
    if (recno >= b.first && recno < b.first + b.count) b.count = 0;
  windowCount_ = 0;
}

size_t RecordCache::bytesHeld() const {
  size_t n = windowBytes_ + scratch_.capacity();
  for (const auto& b : blocks_) n += b.data.capacity();
  return n;
}

const char* RecordCache::record(uint32_t wanted) {
  for (auto& b : blocks_) {
    if (wanted >= b.first && wanted < b.first + b.count) {
      b.used = ++tick_;
      return b.data.data() + static_cast<size_t>(wanted - b.first) * recordLength_;
    }
  }
  Block* b = &blocks_[0];
  uint32_t from = wanted;
  size_t bytes = 4096;
  const size_t tableBytes = static_cast<size_t>(count_) * recordLength_;
  if (tableBytes <= kWholeTable) {
    for (auto& c : blocks_) c.count = 0;
    from = 1;
    bytes = tableBytes;
  } else {
    // A record shortly after a block (the records between passed over by
    // a filter) reads on from that block, as the record right after it does.
    ++misses_;
    Block* onward = nullptr;
    for (auto& c : blocks_) {
      if (c.count > 0 && wanted >= c.first + c.count &&
          static_cast<size_t>(wanted - (c.first + c.count)) * recordLength_ <= kGap)
        onward = &c;
      if (c.used < b->used) b = &c;
    }
    if (onward) {
      b = onward;
      bytes = std::min(kReadBlock, std::max<size_t>(b->data.size() * 2, 4096));
      // The block after it, read ahead meanwhile.
      if (ahead_ && ahead_->take(wanted, b->data, b->first, b->count)) {
        if (b->first + b->count - 1 <= count_) {
          b->used = ++tick_;
          ++servedAhead_;
          startAhead(*b);
          return b->data.data() + static_cast<size_t>(wanted - b->first) * recordLength_;
        }
        b->count = 0;  // records there are no more: read as they are now
      }
    }
  }
  const uint32_t per = std::max<uint32_t>(1, static_cast<uint32_t>(bytes / recordLength_));
  const uint32_t n = std::min(per, count_ - from + 1);
  b->data.resize(static_cast<size_t>(n) * recordLength_);
  b->count = 0;
  read_(b->data.data(), b->data.size(), offsetOf(from));
  b->first = from;
  b->count = n;
  b->used = ++tick_;
  // Reading on in the largest blocks: the next one is read meanwhile.
  if (bytes == kReadBlock && aheadRead_) startAhead(*b);
  return b->data.data() + static_cast<size_t>(wanted - from) * recordLength_;
}

const char* RecordCache::inOrder(const std::vector<uint32_t>& view, size_t pos) {
  if (windowCount_ > 0 && pos >= windowFirst_ && pos < windowFirst_ + windowCount_)
    return window_.get() + (pos - windowFirst_) * recordLength_;
  // A table read whole is served by its one block.
  if (static_cast<size_t>(count_) * recordLength_ <= kWholeTable) return record(view[pos]);
  if (!windowed_) {
    // An order that follows the file, or a few runs through it (the work
    // table's date order over the invoices of two source tables), is served
    // by the blocks. When they miss more than one record in kMissRate, the
    // order jumps about the file: from then on it is gathered in windows.
    const char* p = record(view[pos]);
    if (++served_ >= kRateSample) {
      windowed_ = misses_ * kMissRate > served_;
      served_ = 0;
      misses_ = 0;
    }
    return p;
  }
  const size_t most = std::max<size_t>(kFirstWindow, kWindowBytes / recordLength_);
  size_t n = kFirstWindow;
  // Moving on: a window whose records lay scattered over the file is
  // followed by the largest, which reads each part of the file once for all
  // of them; else the window doubles.
  if (windowCount_ > 0 && pos == windowFirst_ + windowCount_)
    n = scattered_ ? most : std::min(most, windowCount_ * 2);
  else if (served_ == 0)
    n = most;  // the first window after the blocks missed too often
  ++served_;
  n = std::min(n, view.size() - pos);
  gather(view, pos, n);
  return window_.get();
}

void RecordCache::gather(const std::vector<uint32_t>& view, size_t pos, size_t n) {
  windowCount_ = 0;
  const size_t rl = recordLength_;
  wanted_.resize(n);
  for (size_t i = 0; i < n; ++i) wanted_[i] = {view[pos + i], static_cast<uint32_t>(i)};
  std::sort(wanted_.begin(), wanted_.end());
  if (windowBytes_ < n * rl) {
    // Exactly the size wanted, not a multiple of the last one: the largest
    // window is the most memory the view takes.
    window_.reset();
    windowBytes_ = 0;
    window_ = std::make_unique_for_overwrite<char[]>(n * rl);
    windowBytes_ = n * rl;
  }
  size_t readBytes = 0, reads = 0;
  const size_t gapRecords = kGap / rl;
  const size_t spanRecords = std::max<size_t>(1, kReadBlock / rl);
  for (size_t i = 0; i < n;) {
    const uint32_t start = wanted_[i].first;
    uint32_t end = start;
    size_t j = i + 1;
    while (j < n && wanted_[j].first - end - 1 <= gapRecords && wanted_[j].first - start + 1 <= spanRecords)
      end = wanted_[j++].first;
    readBytes += static_cast<size_t>(end - start + 1) * rl;
    ++reads;
    if (j == i + 1) {
      read_(window_.get() + wanted_[i].second * rl, rl, offsetOf(start));
    } else {
      const size_t bytes = static_cast<size_t>(end - start + 1) * rl;
      scratch_.resize(bytes);
      read_(scratch_.data(), bytes, offsetOf(start));
      for (size_t k = i; k < j; ++k)
        std::memcpy(window_.get() + wanted_[k].second * rl, scratch_.data() + (wanted_[k].first - start) * rl, rl);
    }
    i = j;
  }
  windowFirst_ = pos;
  windowCount_ = n;
  // Scattered: more than one read per few records, or far more bytes read than wanted.
  scattered_ = readBytes > 2 * n * rl || reads > n / 8 + 1;
}

}  // namespace ptg
