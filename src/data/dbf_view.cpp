/*
 * Keeps the record numbers the cursor walks, with a parallel string of order-column keys, built
 * lazily from the record cache and sorted stably by key. appended, edited and removed patch the
 * list in place when they can and otherwise invalidate it; ensure() must run before moves, which
 * all go through standAt.
 */
#include "data/dbf_view.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ptg {

const char* DbfView::record(uint32_t recno) {
  cache_.setCount(count_);
  return cache_.record(recno);
}

void DbfView::setOrder(int field, const FieldDef* column) {
  orderField_ = column ? field : -1;
  order_ = column ? *column : FieldDef{};
  invalidate();
}

void DbfView::setFilter(Filter accept) {
  filter_ = std::move(accept);
  invalidate();
}

void DbfView::invalidate() {
  valid_ = false;
  view_.clear();
  keys_.clear();
  cache_.dropWindow();
}

void DbfView::ensure() {
  // Taken before build and sort change the flags, so the place is restored only after a rebuild or
  // re-sort.
  const bool rebuilt = !valid_ || !sorted_;
  if (!valid_) build();
  if (!sorted_) sort();
  // The current record keeps its place in the new view.
  if (rebuilt && cur_ != 0) {
    size_t p = view_.size();
    // In stored order the view ascends by record number, so a binary search finds it; by key it
    // must be scanned.
    if (orderField_ < 0) {
      auto it = std::lower_bound(view_.begin(), view_.end(), cur_);
      if (it != view_.end() && *it == cur_) p = static_cast<size_t>(it - view_.begin());
    } else {
      auto it = std::find(view_.begin(), view_.end(), cur_);
      if (it != view_.end()) p = static_cast<size_t>(it - view_.begin());
    }
    if (p < view_.size()) {
      pos_ = p;
      setCurrent(cur_);
    }
  }
}

void DbfView::build() {
  view_.clear();
  keys_.clear();
  cache_.drop();
  const uint32_t keep = cur_;
  const FieldDef* of = orderField_ >= 0 ? &order_ : nullptr;
  for (uint32_t r = 1; r <= count_; ++r) {
    const char* rec = record(r);
    // A '*' in the first byte marks a record deleted; it never joins the view.
    if (rec[0] == '*') continue;
    if (filter_) {
      // The filter reads the current record, so each candidate is made current before it is asked.
      cur_ = r;
      curp_ = rec;
      if (!filter_()) continue;
    }
    view_.push_back(r);
    if (of) keys_.append(rec + of->offset, static_cast<size_t>(of->length));
  }
  valid_ = true;
  sorted_ = of == nullptr;
  if (of) sort();
  // The filter's reads moved the current record: put it back.
  cur_ = keep;
  curp_ = keep != 0 && keep <= count_ ? record(keep) : nullptr;
}

void DbfView::sort() {
  sorted_ = true;
  cache_.dropWindow();
  if (orderField_ < 0 || view_.size() < 2) return;
  const size_t kl = static_cast<size_t>(order_.length);
  const char* keys = keys_.data();
  auto less = [&](uint32_t a, uint32_t b) {
    int c = std::memcmp(keys + a * kl, keys + b * kl, kl);
    // Equal keys fall back to record number, so the order is stable.
    return c < 0 || (c == 0 && view_[a] < view_[b]);
  };
  std::vector<uint32_t> idx(view_.size());
  std::iota(idx.begin(), idx.end(), 0u);
  // The work table is filled with the invoices of two source tables, each
  // usually in date order already: a few sorted runs are merged, anything
  // else is sorted.
  std::vector<size_t> runs{0};
  // A run boundary is noted wherever a key drops, stopping at 17. Example: keys 3,5,1,4,2 give
  // runs {0,2,4}, three runs to merge.
  for (size_t i = 1; i < idx.size() && runs.size() <= 16; ++i)
    if (less(idx[i], idx[i - 1])) runs.push_back(i);
  if (runs.size() == 1) return;
  if (runs.size() <= 16) {
    runs.push_back(idx.size());
    // Each pass merges the sorted prefix ending at runs[r-1] with the next run, until the prefix
    // covers the view.
    for (size_t r = 2; r < runs.size(); ++r)
      std::inplace_merge(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(runs[r - 1]),
                         idx.begin() + static_cast<std::ptrdiff_t>(runs[r]), less);
  } else {
    std::sort(idx.begin(), idx.end(), less);
  }
  std::vector<uint32_t> v(view_.size());
  std::string k(keys_.size(), '\0');
  for (size_t i = 0; i < idx.size(); ++i) {
    v[i] = view_[idx[i]];
    std::memcpy(k.data() + i * kl, keys + static_cast<size_t>(idx[i]) * kl, kl);
  }
  view_.swap(v);
  keys_.swap(k);
}

void DbfView::standAt(size_t p) {
  pos_ = p;
  if (p < view_.size()) {
    atEof_ = false;
    cur_ = view_[p];
    cache_.setCount(count_);
    curp_ = cache_.inOrder(view_, p);
  } else {
    atEof_ = true;
    pos_ = view_.size();
    setCurrent(0);
    cache_.release();
  }
}

void DbfView::first() {
  standAt(0);
  atBof_ = true;
}

void DbfView::next() {
  if (atEof_) return;
  standAt(pos_ + 1);
  atBof_ = false;
}

void DbfView::prior() {
  // Nothing earlier: the table stands at its beginning.
  const bool atStart = view_.empty() || pos_ == 0;
  // At the start, or on an empty view, the cursor stays at position 0 and reports the beginning.
  standAt(atStart ? 0 : pos_ - 1);
  atBof_ = atStart;
}

void DbfView::last() {
  const bool none = view_.empty();
  standAt(none ? 0 : view_.size() - 1);
  atBof_ = none;
}

void DbfView::moveTo(uint32_t recno) {
  size_t p = view_.size();
  if (orderField_ < 0) {
    auto it = std::lower_bound(view_.begin(), view_.end(), recno);
    if (it != view_.end() && *it == recno) p = static_cast<size_t>(it - view_.begin());
  } else {
    auto it = std::find(view_.begin(), view_.end(), recno);
    if (it != view_.end()) p = static_cast<size_t>(it - view_.begin());
  }
  if (p < view_.size()) {
    standAt(p);
  } else {
    // A record the filter passes over: stand on it all the same.
    setCurrent(recno);
    atEof_ = false;
  }
  atBof_ = false;
}

void DbfView::firstStored() {
  uint32_t r = 1;
  while (r <= count_ && record(r)[0] == '*') ++r;
  pos_ = 0;
  atBof_ = true;
  // Only deleted records, or none: past the end with no current record.
  atEof_ = r > count_;
  setCurrent(atEof_ ? 0 : r);
}

void DbfView::setCurrent(uint32_t recno) {
  cur_ = recno;
  curp_ = recno == 0 ? nullptr : record(recno);
}

void DbfView::pinCurrent() {
  if (!curp_ || curp_ == curRec_.data()) return;
  curRec_.assign(curp_, recordLength_);
  curp_ = curRec_.data();
}

void DbfView::holdCurrent(uint32_t recno, std::string_view bytes) {
  curRec_.assign(bytes);
  curp_ = curRec_.data();
  cur_ = recno;
}

void DbfView::appended(uint32_t recno, std::string_view bytes) {
  if (valid_) {
    if (filter_) {
      // Whether the filter passes the new record is unknown here, so the whole view is rebuilt
      // later.
      invalidate();
    } else {
      view_.push_back(recno);
      if (orderField_ >= 0) {
        keys_.append(bytes.data() + order_.offset, static_cast<size_t>(order_.length));
        // The new key sits at the end out of order; the next ensure() sorts it in.
        sorted_ = false;
      }
    }
  }
  holdCurrent(recno, bytes);
  atEof_ = false;
  atBof_ = false;
  if (valid_ && sorted_) pos_ = view_.size() - 1;
}

void DbfView::edited(const std::string& bytes, bool keyChanged) {
  if (keyChanged || filter_) invalidate();
  holdCurrent(cur_, bytes);
}

void DbfView::removed(uint32_t recno) {
  ensure();
  size_t p = pos_;
  // The cursor's entry is the removed record: it and its key are cut out, and the next record
  // slides into position p.
  if (valid_ && p < view_.size() && view_[p] == recno) {
    view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(p));
    if (orderField_ >= 0) {
      const size_t kl = static_cast<size_t>(order_.length);
      keys_.erase(p * kl, kl);
    }
  } else {
    invalidate();
    ensure();
    p = std::min(p, view_.size());
  }
  // Removing the last entry steps back to the new last one; an empty view leaves the cursor past
  // the end.
  if (p >= view_.size() && !view_.empty()) p = view_.size() - 1;
  standAt(p);
}

}  // namespace ptg
