/*
 * Holds the bodies of the fuzz entries: fuzzDbf, fuzzMdx, fuzzDate and fuzzDecimal each take one
 * raw input, drive the table, index, date or decimal code with it, and turn any broken property
 * into a FuzzFinding through check(). The table and index entries first write their bytes into one
 * scratch folder per process, because those layers open files by name; every input overwrites the
 * files there. A TableError counts as an accepted outcome only when its message names the file
 * concerned, and any other exception leaves the entry. Within TableRun, the stored-order record
 * list from forward() is the reference that every later walk is compared with.
 */
#include "fuzz/fuzz_entries.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/collation_hu852.h"
#include "data/cp852.h"
#include "data/date.h"
#include "data/dbf.h"
#include "data/decimal.h"
#include "data/errors.h"
#include "data/file_io.h"
#include "data/mdx.h"

namespace ptg::fuzz {

namespace fs = std::filesystem;

namespace {

// Callers build the message even when the check passes. A false condition throws it as a
// FuzzFinding.
void check(bool ok, const std::string& what) {
  if (!ok) throw FuzzFinding(what);
}

// The table layer opens files by name: every input is written to a folder
// of this process's own, on tmpfs where there is one.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path();
#ifndef _WIN32
    // /dev/shm is used only when it is a directory this process can write to; otherwise the system
    // temp directory is used.
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
#endif
    std::mt19937_64 random{std::random_device{}()};
    // create_directory returns false for a name that already exists, so a clash just tries another
    // random name. After 100 failed attempts the constructor throws.
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path name = base / ("ptgszlah-fuzz-" + std::to_string(random() % 1000000000));
      if (fs::create_directory(name, ec)) dir_ = name;
    }
    if (dir_.empty()) throw std::runtime_error("cannot make a scratch folder under " + base.string());
  }
  // The error_code overload keeps a failed cleanup from throwing out of the destructor at process
  // exit.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

const fs::path& scratchDir() {
  // Built on the first call and shared by every later input for the life of the process, so t.dbf,
  // t.MDX and i.mdx are rewritten in place each time.
  static Scratch scratch;
  return scratch.dir();
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  // O_TRUNC matters because the file is reused: without it, a shorter input would keep the tail of
  // the previous one.
  const int fd = fileio::openFile(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted
    // call is retried, and any other error closes the descriptor before throwing.
    const ssize_t n = fileio::writeSome(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fileio::closeFile(fd);
      throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  fileio::closeFile(fd);
}

// A TableError must say which file it is about.
void requireNamed(const TableError& e, const fs::path& file, const fs::path& other = {}) {
  const std::string_view what = e.what();
  // The second path is an alternative, so a table error that names the index file also passes when
  // TableRun hands in both paths.
  const bool named = what.find(file.string()) != std::string_view::npos ||
                     (!other.empty() && what.find(other.string()) != std::string_view::npos);
  check(named, "a TableError that names no file: " + std::string(what));
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string upper852(std::string_view s) {
  std::string out(s);
  // Upper-cases byte by byte through the CP852 mapping, which gives located() a case-blind key for
  // each record.
  for (char& c : out) c = static_cast<char>(cp852::upper(static_cast<unsigned char>(c)));
  return out;
}

// ------------------------------------------------------------------ tables

struct TableRun {
  // The table under test. It is owned by fuzzDbf and already open when any member runs.
  DbfTable& t;
  fs::path table;
  fs::path index;
  // The whole input's length, used as a bound on every walk: visiting more records than input
  // bytes is reported as a walk that never ends.
  size_t inputSize = 0;

  template <class F>
  void expectingTableError(F&& f) {
    try {
      f();
    } catch (const TableError& e) {
      requireNamed(e, table, index);
    }
  }

  // Every column of the current record through every reader; or, with
  // `typed`, through the reader of its type (an error is slow under the
  // sanitizers, and a damaged table has one in every column).
  void readRecord(bool typed = false) {
    const auto& fields = t.fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      const int fi = static_cast<int>(i);
      const FieldDef& f = fields[i];
      const std::string_view raw = t.raw(fi);
      // Every column's raw bytes must span exactly its declared length, whatever the stored bytes
      // are.
      check(raw.size() == static_cast<size_t>(f.length), "raw() of column " + f.name + " has the wrong width");
      const std::string text = t.getString(fi);
      check(text.empty() || (text.back() != ' ' && text.back() != '\0'), "getString() kept trailing blanks");
      if (f.type == 'C')
        check(cp852::fromUtf8(text) == trimRight(raw), "getString() of column " + f.name + " does not give back its bytes");
      // With `typed`, a column only goes through the reader of its own type; without it, every
      // column goes through getNumber and getDate as well.
      if (!typed || f.type == 'N' || f.type == 'F') expectingTableError([&] { t.getNumber(fi); });
      if (!typed || f.type == 'D') expectingTableError([&] { t.getDate(fi); });
      if (typed) continue;
      // By name (a lookup per read: the first columns only, or a wide table
      // takes too long): the first column of that name answers.
      if (i >= 16) continue;
      const int byName = t.fieldIndex(f.name);
      // With duplicate names the first column answers, so the index found may lie before fi but
      // never after it.
      check(byName >= 0 && byName <= fi, "fieldIndex() does not find column " + f.name);
      expectingTableError([&] { t.getString(f.name); });
      expectingTableError([&] { t.getNumber(f.name); });
      expectingTableError([&] { t.getDate(f.name); });
      expectingTableError([&] { t.getBool(f.name); });
    }
  }

  // The records that first()/next() reach, checked to come in stored order.
  std::vector<uint32_t> forward() {
    std::vector<uint32_t> seen;
    t.first();
    // The walk expects bof() to hold right after first(), even on a table that has records.
    check(t.bof(), "first() does not stand at the beginning");
    for (; !t.eof(); t.next()) {
      // The check comes before the push, so at most inputSize + 1 records are visited before a
      // finding.
      check(seen.size() <= inputSize, "next() never reaches the end");
      const uint32_t r = t.recno();
      // Record numbers must be non-zero and strictly increasing, which also rules out visiting a
      // record twice.
      check(r != 0 && (seen.empty() || r > seen.back()), "next() does not move on in stored order");
      seen.push_back(r);
      // The first four records go through every reader. Later ones go only through the reader of
      // their type, to keep slow runs short.
      readRecord(seen.size() > 4);
    }
    // Once eof() holds, no record may stay current.
    check(t.recno() == 0, "a current record past the end");
    return seen;
  }

  std::vector<uint32_t> backward() {
    std::vector<uint32_t> seen;
    t.last();
    // On an empty table last() is already at eof() and no record is collected.
    if (t.eof()) return seen;
    seen.push_back(t.recno());
    while (true) {
      t.prior();
      if (t.bof()) break;
      check(seen.size() <= inputSize, "prior() never reaches the beginning");
      // Records are collected newest first; everything() reverses the list before comparing it
      // with forward().
      seen.push_back(t.recno());
    }
    return seen;
  }

  // In a column's order: its stored bytes ascending, equal keys in record order.
  void ordered(int fi, const std::vector<uint32_t>& live) {
    const FieldDef& f = t.fields()[static_cast<size_t>(fi)];
    // setOrder takes a name; the first column of that name is the one ordered
    // by, and no name means stored order.
    if (f.name.empty() || t.fieldIndex(f.name) != fi) return;
    t.setOrder(f.name);
    std::vector<uint32_t> seen;
    std::string lastKey;
    for (t.first(); !t.eof(); t.next()) {
      check(seen.size() <= inputSize, "next() in column order never reaches the end");
      const std::string key(t.raw(fi));
      if (!seen.empty()) {
        // Both keys are the column's full width. A tie is allowed only when record numbers rise,
        // e.g. keys "AB" at records 3 then 7.
        const int c = std::memcmp(lastKey.data(), key.data(), key.size());
        check(c < 0 || (c == 0 && seen.back() < t.recno()), "the order by " + f.name + " is not ascending");
      }
      seen.push_back(t.recno());
      lastKey = key;
    }
    // Sorted by record number, the records visited in column order must be exactly the live ones,
    // with none lost or repeated.
    std::sort(seen.begin(), seen.end());
    check(seen == live, "the order by " + f.name + " does not hold the live records");
    // The empty name puts the table back in stored order for the steps that follow.
    t.setOrder("");
  }

  void filtered(const std::vector<uint32_t>& live) {
    t.setFilter([](const DbfTable& x) {
      // Reads a column from inside the filter as well, so raw() is exercised while the filter is
      // running.
      x.raw(0);
      return x.recno() % 2 == 1;
    });
    std::vector<uint32_t> seen, expected;
    for (uint32_t r : live)
      if (r % 2 == 1) expected.push_back(r);
    for (t.first(); !t.eof(); t.next()) {
      check(seen.size() <= inputSize, "next() with a filter never reaches the end");
      seen.push_back(t.recno());
    }
    check(seen == expected, "the filter does not pass exactly the records it accepts");
    // The empty function removes the filter so later walks see every live record again.
    t.setFilter({});
  }

  // locate() with the text of a record finds the first live record, in
  // stored order, whose text is the same (case ignored).
  void located(int fi, const std::vector<uint32_t>& live) {
    const FieldDef& f = t.fields()[static_cast<size_t>(fi)];
    // Only character columns are probed, only the first column of a name, and only when there are
    // records.
    if (f.type != 'C' || f.name.empty() || t.fieldIndex(f.name) != fi || live.empty()) return;
    std::vector<std::string> keys;
    for (uint32_t r : live) {
      t.moveTo(r);
      // Keys are collected in stored order, so the first equal key in this list is the record
      // locate() must stand on.
      keys.push_back(upper852(trimRight(t.raw(fi))));
    }
    // Probes the first, middle and last live record: with 5 records, positions 0, 2 and 4. With a
    // single record all three probes are the same.
    for (size_t probe : {size_t{0}, live.size() / 2, live.size() - 1}) {
      t.moveTo(live[probe]);
      const std::string text = t.getString(fi);
      // An empty text has nothing to search for.
      if (text.empty()) continue;
      const std::string& key = keys[probe];
      const size_t first = static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
      // Starts the search from the first record before calling locate().
      t.first();
      check(t.locate(f.name, text), "locate() misses the text of record " + std::to_string(live[probe]));
      check(t.recno() == live[first], "locate() finds record " + std::to_string(t.recno()) + ", not " +
                                          std::to_string(live[first]));
    }
  }

  void everything() {
    const auto& fields = t.fields();
    check(!fields.empty(), "a table without columns was opened");
    // forward() must come first: its list is what liveCount(), the backward walk, the orders, the
    // filter and the locates are compared with.
    const std::vector<uint32_t> live = forward();
    check(t.liveCount() == live.size(), "liveCount() disagrees with the records next() reaches");
    std::vector<uint32_t> back = backward();
    std::reverse(back.begin(), back.end());
    check(back == live, "prior() does not reach the records next() reaches");

    const int n = static_cast<int>(fields.size());
    // Probes the first column, the last column and one chosen by the input's size. With 5 columns
    // and 12 bytes of input that is {0, 4, 2}; with a single column all three collapse to {0}.
    std::vector<int> columns{0, n - 1, static_cast<int>(inputSize % static_cast<size_t>(n))};
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    for (int fi : columns) ordered(fi, live);
    if (!live.empty()) filtered(live);
    for (int fi : columns) located(fi, live);

    // Records that are not there.
    expectingTableError([&] {
      // Record numbers start at 1, so moveTo(0) must fail. If it returns, the FuzzFinding on the
      // next line reports it.
      t.moveTo(0);
      throw FuzzFinding("moveTo(0) was accepted");
    });
    if (!live.empty()) {
      t.moveTo(live.back());
      check(t.recno() == live.back(), "moveTo() stands elsewhere");
      // Reads the last live record through every reader, without the limits forward() applies.
      readRecord();
    }

    expectingTableError([&] {
      // Reading the tags may fail on a damaged index, which is why the whole block runs inside
      // expectingTableError.
      const std::vector<IndexTag> tags = t.indexTags();
      for (const IndexTag& tag : tags) {
        check(tag.keyLength > 0, "an index tag with keys of no length");
        const auto same = t.findIndexTag(tag.name);
        check(same.has_value(), "findIndexTag() misses tag " + tag.name);
      }
    });

    // Nothing has written to the table, so a re-read must give the same count and the same
    // records.
    t.refresh();
    check(t.liveCount() == live.size(), "refresh() changed an unchanged table");
    check(forward() == live, "refresh() changed the records next() reaches");
  }
};

}  // namespace

int fuzzDbf(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view tableBytes = in;
  std::string_view indexBytes;
  // Everything before the marker is the table and everything after it is the index: "ABC" + marker
  // + "XYZ" gives table "ABC" and index "XYZ".
  const size_t marker = in.find(kIndexMarker);
  if (marker != std::string_view::npos) {
    tableBytes = in.substr(0, marker);
    indexBytes = in.substr(marker + kIndexMarker.size());
  }
  const fs::path table = scratchDir() / "t.dbf";
  const fs::path index = scratchDir() / "t.MDX";
  writeBytes(table, tableBytes);
  std::error_code ec;
  if (marker != std::string_view::npos)
    writeBytes(index, indexBytes);
  else
    fs::remove(index, ec);

  DbfTable t;
  TableRun run{t, table, index, size};
  try {
    t.open(table);
  } catch (const TableError& e) {
    // A table that fails to open must name its file, and the input then ends without a finding.
    requireNamed(e, table);
    return 0;
  }
  // Every walk runs inside one expectingTableError, so the first TableError ends the checks of
  // that input.
  run.expectingTableError([&] { run.everything(); });
  t.close();
  return 0;
}

// ------------------------------------------------------------------- index

namespace {

// Columns for the tags' key expressions to be compiled against.
const std::vector<FieldDef>& indexColumns() {
  // Built once. Offsets start at 1 after the deletion flag (DATUMKOD 1, KOD 17, NEV 27 and so on
  // up to DATUM 117), giving records 125 bytes wide.
  static const std::vector<FieldDef> fields = [] {
    std::vector<FieldDef> f{{"DATUMKOD", 'C', 16}, {"KOD", 'C', 10},     {"NEV", 'C', 24},
                            {"IRSZAM", 'C', 4},    {"VAROS", 'C', 20},   {"TULAJDONOS", 'C', 30},
                            {"OSSZEG", 'N', 12, 2}, {"DATUM", 'D', 8}};
    int offset = 1;
    for (auto& c : f) {
      c.offset = offset;
      offset += c.length;
    }
    return f;
  }();
  return fields;
}

void checkKeys(const mdx::IndexFile& f, const mdx::Tag& tag) {
  const mdx::KeyList k = f.keys(tag);
  check(k.keyLength == static_cast<size_t>(tag.keyLength), "keys of the wrong length");
  // The keys are stored back to back, so the byte count must equal the number of records times the
  // key length.
  check(k.keys.size() == k.size() * k.keyLength, "a key list whose bytes and records disagree");
  for (uint32_t r : k.recnos) check(r != 0, "a key of record 0 was visited");
  // Every block is read at most once.
  const size_t blocks = f.pages() / (f.blockSize() / mdx::kPageSize);
  check(k.size() <= blocks * static_cast<size_t>(tag.maxKeys), "more keys than the file's blocks hold");

  const std::vector<uint32_t> order = mdx::keyOrder(k);
  check(order.size() == k.size(), "keyOrder() lost keys");
  std::vector<bool> hit(k.size(), false);
  for (size_t i = 0; i < order.size(); ++i) {
    // Each position may appear once and must be in range, so together the positions form a
    // permutation of the keys.
    check(order[i] < k.size() && !hit[order[i]], "keyOrder() is no permutation");
    hit[order[i]] = true;
    if (i > 0) {
      // The order uses the Hungarian CP852 collation, not byte order; keys that compare equal must
      // keep rising record numbers.
      const int c = collation::compareHu852(k.key(order[i - 1]), k.key(order[i]));
      check(c < 0 || (c == 0 && k.recnos[order[i - 1]] <= k.recnos[order[i]]), "keyOrder() is not ascending");
    }
  }
  mdx::KeyList sorted = k;
  // Sorting a copy must produce exactly the keys and record numbers that keyOrder() gives,
  // position by position.
  mdx::sortKeys(sorted);
  for (size_t i = 0; i < order.size(); ++i)
    check(sorted.key(i) == k.key(order[i]) && sorted.recnos[i] == k.recnos[order[i]],
          "sortKeys() disagrees with keyOrder()");
}

}  // namespace

int fuzzMdx(const uint8_t* data, size_t size) {
  const fs::path file = scratchDir() / "i.mdx";
  // The whole input is the index file; no table file goes with it.
  writeBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
  mdx::IndexFile f;
  try {
    f.open(file, false);
  } catch (const TableError& e) {
    requireNamed(e, file);
    return 0;
  }
  check(f.blockSize() >= mdx::kPageSize && f.blockSize() % mdx::kPageSize == 0, "a block size of no whole pages");
  // Pages are whole kPageSize pieces of the file, so a trailing partial page is not counted.
  check(f.pages() == size / mdx::kPageSize, "the pages counted are not the file's");
  const std::vector<mdx::Tag> tags = f.tags();
  for (const mdx::Tag& tag : tags) {
    // Every accepted tag needs a name and a key, an entry at least 4 bytes longer than its key,
    // and room for maxKeys entries plus 8 bytes in one block.
    check(!tag.name.empty() && tag.keyLength >= 1 && tag.entryLength >= tag.keyLength + 4 &&
              tag.maxKeys >= 1 && static_cast<size_t>(tag.maxKeys * tag.entryLength) + 8 <= f.blockSize(),
          "tag " + tag.name + " was accepted with impossible sizes");
    const mdx::Tag* found = f.findTag(tag.name);
    // With duplicate names the earliest slot answers, so the tag found may sit before this one but
    // never after it.
    check(found && found->slot <= tag.slot, "findTag() misses tag " + tag.name);
    try {
      checkKeys(f, tag);
    } catch (const TableError& e) {
      requireNamed(e, file);
    }
    mdx::KeyExpression key;
    std::string why;
    if (key.compile(tag.expression, indexColumns(), &why)) {
      // One byte for the deletion flag plus every column's width, all filled with 'a', so any
      // compiled expression can read its columns.
      std::string record(1 + 16 + 10 + 24 + 4 + 20 + 30 + 12 + 8, 'a');
      check(key.evaluate(record.data()).size() == key.length(), "a key of the wrong length");
    } else {
      check(!why.empty(), "an expression refused without a reason");
    }
  }
  // Reading again gives the same tags.
  f.reload();
  check(f.tags().size() == tags.size(), "reload() found other tags");
  for (size_t i = 0; i < tags.size(); ++i)
    check(f.tags()[i].name == tags[i].name && f.tags()[i].rootPage == tags[i].rootPage, "reload() found other tags");
  return 0;
}

// ------------------------------------------------------------------- dates

int fuzzDate(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The edit's text.
  const std::optional<Date> tried = tryParseDateText(text);
  try {
    const Date d = parseDateText(text);
    check(tried && *tried == d, "parseDateText() and tryParseDateText() disagree");
    // An accepted input must begin with exactly the canonical ten-character text of its day.
    check(d.text() == text.substr(0, 10), "'" + d.text() + "' is not the text it was read from");
    check(parseDbfDate(d.dbfText()) == d, "the D column text of " + d.text() + " reads as another day");
    int y = 0, m = 0, day = 0;
    d.toYmd(y, m, day);
    check(Date::fromYmd(y, m, day) == d, "toYmd() and fromYmd() of " + d.text() + " disagree");
  } catch (const DateError& e) {
    check(!tried, "parseDateText() and tryParseDateText() disagree");
    // The message holds the text as given (a NUL in it ends what() early).
    const std::string expected = "'" + std::string(text) + "' is not a valid date";
    const std::string_view what = e.what();
    check(what == std::string_view(expected).substr(0, what.size()) && (what.size() == expected.size() || text.find('\0') != std::string_view::npos),
          "an unclear DateError: " + std::string(what));
  }

  // The D column's bytes.
  bool blank = true;
  const std::optional<Date> column = parseDbfDate(text, &blank);
  if (column && blank) {
    check(column->isZero(), "a blank date that is not day zero");
    // Only spaces, '0' and NUL may make a blank D column.
    check(text.find_first_not_of(std::string_view(" 0\0", 3)) == std::string_view::npos, "a date read as blank");
  } else if (column) {
    // A real day's D text must reproduce the input byte for byte.
    check(column->dbfText() == text, "'" + column->dbfText() + "' is not the D column it was read from");
  } else {
    check(!blank, "a date that is no date but blank");
  }

  // A day from three numbers, and the day after it.
  if (size >= 6) {
    // The year is two little-endian bytes less 200, so it ranges from -200 to 65335: bytes 0xD0,
    // 0x07 give 1800. Month and day are signed bytes from -128 to 127.
    const int y = static_cast<int>(data[0] | (data[1] << 8)) - 200;
    const int m = static_cast<int8_t>(data[2]);
    const int day = static_cast<int8_t>(data[3]);
    const std::optional<Date> d = Date::tryFromYmd(y, m, day);
    if (d) {
      int yy = 0, mm = 0, dd = 0;
      d->toYmd(yy, mm, dd);
      check(yy == y && mm == m && dd == day, "toYmd() does not give back the day");
      check(tryParseDateText(d->text()) == d, "the text of a day does not read back");
      const Date next = d->addDays(1);
      // The expected next day is the following day of the month, else the 1st of the next month,
      // else 1 January of the next year. When none of these exists, value_or(next) leaves only the
      // ordering check.
      const Date expected = Date::tryFromYmd(y, m, day + 1)
                                ? *Date::tryFromYmd(y, m, day + 1)
                                : (Date::tryFromYmd(y, m + 1, 1) ? *Date::tryFromYmd(y, m + 1, 1)
                                                                : Date::tryFromYmd(y + 1, 1, 1).value_or(next));
      check(next == expected, "the day after " + d->text() + " is " + next.text());
      check(next > *d, "the day after is not later");
    } else {
      const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
      const int monthDays[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      // A refusal is only allowed outside years 1 to 9999 or for an impossible month or day.
      // Short-circuiting keeps monthDays[m - 1] from being read when m is out of range.
      check(y < 1 || y > 9999 || m < 1 || m > 12 || day < 1 || day > monthDays[m - 1],
            "an existing day was refused: " + std::to_string(y) + "." + std::to_string(m) + "." + std::to_string(day));
    }
  }
  return 0;
}

// ----------------------------------------------------------------- numbers

namespace {

template <class F>
void unlessOverflow(F&& f) {
  try {
    f();
  } catch (const std::overflow_error&) {
    // A result beyond 128 bits is refused, as documented; the checks'
    // own arithmetic meets that near the limits (the magnitude of -2^127).
  }
}

// Subtracting from the default Decimal gives the negation, and magnitude() builds on it for the
// distance checks.
Decimal negate(const Decimal& v) { return Decimal() - v; }
Decimal magnitude(const Decimal& v) { return v.isNegative() ? negate(v) : v; }

void checkNumber(std::string_view text) {
  bool blank = false;
  const std::optional<Decimal> parsed = Decimal::parse(text, &blank);
  if (!parsed) {
    check(!blank, "a blank text that is no number");
    return;
  }
  const Decimal x = *parsed;
  // A blank text must parse as zero.
  if (blank) check(x.isZero(), "a blank number that is not 0");
  check(x.scale() >= 0 && x.scale() <= Decimal::kMaxScale, "a number of impossible scale");

  // The shortest text reads back as the same value, and is shortest.
  const std::string s = x.toString();
  const std::optional<Decimal> again = Decimal::parse(s);
  check(again && *again == x && again->toString() == s, "'" + s + "' does not read back as itself");
  // Only a text with a point is checked for trailing zeros, so the integer "100" is allowed.
  if (s.find('.') != std::string::npos) check(s.back() != '0', "'" + s + "' has trailing zeros");

  // With all its decimals, exactly the same units and scale.
  const std::optional<Decimal> exact = Decimal::parse(x.toFixed(x.scale()));
  check(exact && exact->units() == x.units() && exact->scale() == x.scale(),
        "'" + x.toFixed(x.scale()) + "' does not read back with the same units");

  // Rounds to every scale from 0 up to two past the value's own: 1.25 at scale 2 tries 0 to 4
  // decimals.
  for (int d = 0; d <= x.scale() + 2; ++d) {
    const Decimal r = x.rounded(d);
    const std::string fixed = x.toFixed(d);
    const size_t point = fixed.find('.');
    check(d == 0 ? point == std::string::npos : point != std::string::npos && fixed.size() - point - 1 == static_cast<size_t>(d),
          "'" + fixed + "' does not have " + std::to_string(d) + " decimals");
    // The text reads back, unless its digits are more than 128 bits hold
    // (a value near 10^38 written with decimals).
    const std::optional<Decimal> back = Decimal::parse(fixed);
    // Counts only digits, leaving out the minus sign and the point.
    const size_t digits = fixed.size() - (r.isNegative() ? 1 : 0) - (d > 0 ? 1 : 0);
    if (digits <= 38)
      check(back && *back == r, "'" + fixed + "' is not the value rounded to " + std::to_string(d) + " decimals");
    if (d >= x.scale()) check(r == x, "rounding to more decimals changed " + s);
    // fromUnits cannot build a unit beyond kMaxScale, so the half-unit check stops there.
    if (d > Decimal::kMaxScale) continue;
    // Off by at most half a unit of the last decimal, ties away from zero.
    unlessOverflow([&] {
      // Twice the error must not exceed one unit of the last decimal. For 1.25 rounded to 1
      // decimal, r is 1.3 and twice the error is 0.1, exactly one unit: a tie, so |r| must grow
      // past 1.25.
      const Decimal twice = magnitude(x - r) + magnitude(x - r);
      const Decimal unit = Decimal::fromUnits(1, d);
      check(twice <= unit, s + " rounded to " + std::to_string(d) + " decimals is " + r.toString());
      if (twice == unit && !x.isZero()) check(magnitude(r) > magnitude(x), s + " rounds a tie toward zero");
    });
  }

  // Truncation cuts toward zero: -1.7 must give -1, a scale of 0, and an error below 1.
  const Decimal t = x.truncated();
  check(t.scale() == 0, "truncated() kept decimals");
  check(t.isZero() || t.isNegative() == x.isNegative(), "truncated() of " + s + " changed its sign");
  unlessOverflow([&] {
    check(magnitude(x - t) < Decimal::fromInt(1) && magnitude(t) <= magnitude(x),
          "truncated() of " + s + " is " + t.toString());
  });
}

void checkPair(const Decimal& a, const Decimal& b) {
  const auto ab = a <=> b;
  const auto ba = b <=> a;
  check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "comparison is not antisymmetric");
  // Equal values must have the same shortest text, e.g. 1.50 and 1.5 both written "1.5".
  check((a == b) == (a.toString() == b.toString()), "equal values with different shortest texts");
  unlessOverflow([&] {
    const Decimal sum = a + b;
    check(sum == b + a, "addition does not commute");
    // Wrapped on its own so that an overflow here does not skip the difference check that follows.
    unlessOverflow([&] { check(sum - b == a, "(a + b) - b is not a"); });
    const Decimal diff = a - b;
    // The difference's sign must match the three-way comparison: zero, negative or positive.
    check((diff.isZero() && ab == 0) || (diff.isNegative() && ab < 0) || (!diff.isZero() && !diff.isNegative() && ab > 0),
          "a - b disagrees with the comparison");
  });
  unlessOverflow([&] {
    const Decimal p = a * b;
    check(p == b * a, "multiplication does not commute");
    // A product is zero exactly when a factor is zero, except that the check lets a product at
    // kMaxScale be zero.
    check(p.isZero() == (a.isZero() || b.isZero()) || p.scale() == Decimal::kMaxScale, "a product of the wrong zero");
  });
}

}  // namespace

int fuzzDecimal(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first '|' splits two numbers: "1.5|-2" checks each text alone and then the pair. Without a
  // bar the whole input is one number.
  const size_t bar = in.find('|');
  if (bar == std::string_view::npos) {
    checkNumber(in);
    return 0;
  }
  const std::string_view left = in.substr(0, bar), right = in.substr(bar + 1);
  checkNumber(left);
  checkNumber(right);
  const auto a = Decimal::parse(left), b = Decimal::parse(right);
  if (a && b) checkPair(*a, *b);
  return 0;
}

}  // namespace ptg::fuzz
