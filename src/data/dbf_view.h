#pragma once
// The cursor's view of a table: the live records (not marked deleted) that
// the filter accepts, in stored order or in the ascending order of one
// column's stored bytes (equal keys in record order), and the cursor's place
// in it: the current record, its bytes, and whether the cursor stands at the
// beginning or past the end. The cursor's state changes only here.
//
// The view reads records only in its non-const operations; the readers of
// the current record and of the flags read memory. A view that was made
// invalid (the records changed) is made again by ensure(), where the current
// record keeps its place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_def.h"
#include "data/record_cache.h"

namespace ptg {

class DbfView {
 public:
  // Asked with the record to judge standing as the current one.
  using Filter = std::function<bool()>;

  // `count`: the table's record count as it changes (deleted records included).
  DbfView(RecordCache& cache, const uint32_t& count) : cache_(cache), count_(count) {}

  // The table's record length, for keeping the current record's bytes.
  void setRecordLength(uint32_t length) { recordLength_ = length; }

  // Ascending by the stored bytes of `column` (nullptr: stored order);
  // `field` is its number. The view is made again on the next ensure().
  void setOrder(int field, const FieldDef* column);
  int orderField() const { return orderField_; }
  void setFilter(Filter accept);
  bool hasFilter() const { return static_cast<bool>(filter_); }
  // Asks the filter about the current record.
  bool accepts() const { return filter_(); }

  // The records changed: the view is made again on the next ensure().
  void invalidate();
  bool valid() const { return valid_; }
  // Makes the view when it is invalid and sorts it when records joined it;
  // the current record keeps its place.
  void ensure();

  // --- moves (the view must be ensured)
  void first();  // stands on the first record; the beginning
  void next();   // nothing after the end
  void prior();  // before the first record: the beginning
  void last();
  // Stands on position p of the view; past the end when there is none.
  void standAt(size_t p);
  // Stands on a live record: at its place in the view, or on it all the same
  // when the filter passes it over.
  void moveTo(uint32_t recno);
  // Stored order, no filter, the view not made yet: stands on the first live
  // record, reading no further than it.
  void firstStored();

  // --- the current record
  uint32_t current() const { return cur_; }
  const char* currentRecord() const { return curp_; }
  bool atEof() const { return atEof_; }
  bool atBof() const { return atBof_; }
  size_t position() const { return pos_; }
  // Makes record `recno` (0: none) current without moving in the view (the
  // filter's look at a record, a look-up); its bytes are read.
  void setCurrent(uint32_t recno);
  // The current record's bytes read again (the read cache was dropped).
  void rereadCurrent() {
    if (cur_) setCurrent(cur_);
  }
  // Keeps the current record's bytes even when the read cache moves on.
  void pinCurrent();
  // No current record (the table is closed or being put back together).
  void clearCurrent() {
    cur_ = 0;
    curp_ = nullptr;
  }

  // --- the records written
  // A record was appended and posted: it joins the view and becomes current.
  void appended(uint32_t recno, std::string_view bytes);
  // The current record was edited; `keyChanged`: its order column changed.
  void edited(const std::string& bytes, bool keyChanged);
  // The current record was marked deleted: the cursor moves to the next one
  // (or the previous one at the end).
  void removed(uint32_t recno);

  // For tests: the records of the view in its order.
  const std::vector<uint32_t>& records() const { return view_; }

 private:
  const char* record(uint32_t recno);
  void build();
  void sort();
  void holdCurrent(uint32_t recno, std::string_view bytes);

  RecordCache& cache_;
  const uint32_t& count_;
  uint32_t recordLength_ = 0;

  int orderField_ = -1;
  FieldDef order_;
  Filter filter_;

  bool valid_ = false;
  bool sorted_ = true;
  std::vector<uint32_t> view_;
  std::string keys_;  // the order column's bytes of each entry, parallel to view_
  size_t pos_ = 0;    // index into view_; == view_.size() at the end
  bool atBof_ = true;
  bool atEof_ = true;

  uint32_t cur_ = 0;
  std::string curRec_;
  const char* curp_ = nullptr;
};

}  // namespace ptg
