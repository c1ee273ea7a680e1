#include "data/record_cache.h"

#include <algorithm>
#include <cstring>

namespace ptg {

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
  window_.reset();
  windowBytes_ = 0;
  std::string().swap(scratch_);
  std::vector<std::pair<uint32_t, uint32_t>>().swap(wanted_);
}

void RecordCache::dropRecord(uint32_t recno) {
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
