#include "export/document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "data/byte_order.h"

namespace ptg {

namespace {

// The writer hands its buffer to the sink once it holds this much.
constexpr size_t kFlushAt = 256 * 1024;

constexpr std::string_view kCrLf = "\r\n";

// Copies piece [from, from + count) of a text, 0-based; a piece beyond the
// end comes out shorter or empty.
std::string_view piece(std::string_view s, size_t from, size_t count) {
  if (from >= s.size()) return {};
  return s.substr(from, count);
}

// The bytes that a value cannot hold as they are: "&", "<", ">" and the
// control characters other than tab.
constexpr std::array<bool, 256> kReplaced = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = c != '\t';
  t['&'] = t['<'] = t['>'] = true;
  return t;
}();

// What a byte marked in kReplaced is written as.
std::string_view replacement(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return " ";  // a control character
  }
}

// The most bytes one byte of a value becomes ("&amp;").
constexpr size_t kMostPerByte = 5;

inline char* put(char* o, std::string_view s) {
  bytes::copySmall(o, s.data(), s.size());
  return o + s.size();
}

// Writes the value with the escaping of the document at o, copying the runs
// that need none in one piece; returns the end of what was written.
char* putEscaped(char* o, std::string_view v) {
  const char* p = v.data();
  const char* const end = p + v.size();
  const char* run = p;
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!kReplaced[c]) continue;
    o = put(o, std::string_view(run, static_cast<size_t>(p - run)));
    o = put(o, replacement(c));
    run = p + 1;
  }
  return put(o, std::string_view(run, static_cast<size_t>(end - run)));
}

constexpr std::string_view kFieldStart = "<mezo eazon=\"";
constexpr std::string_view kFieldMiddle = "\">";
constexpr std::string_view kFieldEnd = "</mezo>\r\n";

}  // namespace

std::string datumvagas(std::string_view dateText) {
  std::string out;
  out.reserve(8);
  out.append(piece(dateText, 0, 4));
  out.append(piece(dateText, 5, 2));
  out.append(piece(dateText, 8, 2));
  return out;
}

std::string xmlValue(std::string_view utf8) {
  std::string out(utf8.size() * kMostPerByte, '\0');
  out.resize(static_cast<size_t>(putEscaped(out.data(), utf8) - out.data()));
  return out;
}

namespace {

// A plain dBase number text (see wholeSum): its digits as a whole number
// and the count of digits after the point.
struct Plain {
  int64_t units = 0;
  int scale = 0;
};

constexpr std::array<int64_t, 19> kPow10 = [] {
  std::array<int64_t, 19> t{};
  t[0] = 1;
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();

inline bool isBlank(char c) { return c == ' ' || c == '\0'; }

std::optional<Plain> plainNumber(std::string_view text) {
  const char* p = text.data();
  const char* const e = p + text.size();
  // The blanks before a number stand eight at a time while no byte has a
  // bit outside 0x20 (a blank or a NUL).
  while (e - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & ~uint64_t{0x2020202020202020}) != 0) break;
    p += 8;
  }
  while (p != e && isBlank(*p)) ++p;
  if (p == e) return Plain{};
  const bool negative = *p == '-';
  if (negative) ++p;
  // More than 19 digits wrap around: they are refused below.
  uint64_t v = 0;
  const char* const first = p;
  for (unsigned d; p != e && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) v = v * 10 + d;
  size_t digits = static_cast<size_t>(p - first);
  size_t fraction = 0;
  if (p != e && *p == '.') {
    const char* const point = ++p;
    for (unsigned d; p != e && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) v = v * 10 + d;
    fraction = static_cast<size_t>(p - point);
    digits += fraction;
  }
  while (p != e && isBlank(*p)) ++p;
  if (p != e || digits == 0 || digits > 18) return std::nullopt;
  const int64_t units = static_cast<int64_t>(v);  // below 10^18
  return Plain{negative ? -units : units, static_cast<int>(fraction)};
}


}  // namespace

std::optional<Decimal> wholeSum(std::string_view a, std::string_view b) {
  const std::optional<Plain> x = plainNumber(a);
  if (!x) return std::nullopt;
  const std::optional<Plain> y = plainNumber(b);
  if (!y) return std::nullopt;
  if (x->scale == y->scale)  // each below 10^18 in size: the sum fits
    return Decimal::fromInt((x->units + y->units) / kPow10[static_cast<size_t>(x->scale)]);
  const int scale = std::max(x->scale, y->scale);
  const __int128 sum = static_cast<__int128>(x->units) * kPow10[static_cast<size_t>(scale - x->scale)] +
                       static_cast<__int128>(y->units) * kPow10[static_cast<size_t>(scale - y->scale)];
  // Each value is below 10^18 in size, so the whole sum is below 2 * 10^18.
  return Decimal::fromInt(static_cast<int64_t>(sum / kPow10[static_cast<size_t>(scale)]));
}

DocumentWriter::~DocumentWriter() = default;

char* DocumentWriter::grow(size_t n) {
  if (kind_ == Buffer::NotYet) {
    const ByteSink::Room r = sink_.space(n);
    if (r.at != nullptr && r.size >= n) {
      kind_ = Buffer::Lent;
      buf_ = r.at;
      capacity_ = r.size;
      return buf_;
    }
    kind_ = Buffer::Own;
  }
  if (kind_ == Buffer::Lent) {
    // The lines in the room go to the sink, which lends the next room. The
    // old room is forgotten first: after an error none is left to write to.
    const size_t written = size_;
    buf_ = nullptr;
    size_ = capacity_ = 0;
    if (written > 0) sink_.filled(written);
    const ByteSink::Room r = sink_.space(n);
    if (r.at == nullptr || r.size < n) throw std::logic_error("the document's sink lent too little room");
    buf_ = r.at;
    capacity_ = r.size;
    return buf_;
  }
  // The buffer holds the lines up to the flush and the longest line after it.
  const size_t capacity = std::max(kFlushAt + (64 << 10), 2 * (size_ + n));
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bigger.get(), buf_, size_);
  own_ = std::move(bigger);
  buf_ = own_.get();
  capacity_ = capacity;
  return buf_ + size_;
}

void DocumentWriter::line(std::string_view text) {
  char* o = room(text.size() + kCrLf.size());
  o = put(o, text);
  o = put(o, kCrLf);
  size_ = static_cast<size_t>(o - buf_);
  maybeFlush();
}

void DocumentWriter::element(std::string_view tag, std::string_view value) {
  char* o = room(2 * tag.size() + 5 + kCrLf.size() + value.size() * kMostPerByte);
  *o++ = '<';
  o = put(o, tag);
  *o++ = '>';
  o = putEscaped(o, value);
  o = put(o, "</");
  o = put(o, tag);
  *o++ = '>';
  o = put(o, kCrLf);
  size_ = static_cast<size_t>(o - buf_);
  maybeFlush();
}

void DocumentWriter::field(std::string_view id, std::string_view value) {
  char* o = room(kFieldStart.size() + id.size() + kFieldMiddle.size() + value.size() * kMostPerByte + kFieldEnd.size());
  o = put(o, kFieldStart);
  o = put(o, id);
  o = put(o, kFieldMiddle);
  o = putEscaped(o, value);
  o = put(o, kFieldEnd);
  size_ = static_cast<size_t>(o - buf_);
  maybeFlush();
}

void DocumentWriter::escapedField(std::string_view id, std::string_view escaped) {
  char* o = room(kFieldStart.size() + id.size() + kFieldMiddle.size() + escaped.size() + kFieldEnd.size());
  o = put(o, kFieldStart);
  o = put(o, id);
  o = put(o, kFieldMiddle);
  o = put(o, escaped);
  o = put(o, kFieldEnd);
  size_ = static_cast<size_t>(o - buf_);
  maybeFlush();
}

void DocumentWriter::fields(std::string_view id, size_t letterAt, std::initializer_list<RunField> run) {
  // The start of a line up to its value, "<mezo eazon=\"" id "\">", is made
  // once; each line copies it whole (32 bytes) and sets its letter.
  constexpr size_t kHead = 32;
  const size_t head = kFieldStart.size() + id.size() + kFieldMiddle.size();
  if (head > kHead || letterAt >= id.size()) {
    std::string each(id);
    for (const RunField& f : run) {
      if (letterAt < each.size()) each[letterAt] = f.letter;
      if (f.escaped)
        escapedField(each, f.value);
      else
        field(each, f.value);
    }
    return;
  }
  char start[kHead] = {};
  std::memcpy(start, kFieldStart.data(), kFieldStart.size());
  std::memcpy(start + kFieldStart.size(), id.data(), id.size());  // head <= kHead
  std::memcpy(start + kFieldStart.size() + id.size(), kFieldMiddle.data(), kFieldMiddle.size());
  const size_t letter = kFieldStart.size() + letterAt;
  // The end of a line, padded to the 16 bytes copied.
  constexpr char kEnd[16] = {'<', '/', 'm', 'e', 'z', 'o', '>', '\r', '\n'};
  static_assert(kFieldEnd.size() == 9);
  size_t most = 0;
  for (const RunField& f : run) most += head + (f.escaped ? f.value.size() : f.value.size() * kMostPerByte) + kFieldEnd.size();
  // Whole copies of the start and the end may reach past the last line.
  char* o = room(most + kHead + sizeof kEnd);
  for (const RunField& f : run) {
    std::memcpy(o, start, kHead);
    o[letter] = f.letter;
    o += head;
    o = f.escaped ? put(o, f.value) : putEscaped(o, f.value);
    std::memcpy(o, kEnd, sizeof kEnd);
    o += kFieldEnd.size();
  }
  size_ = static_cast<size_t>(o - buf_);
  maybeFlush();
}

void DocumentWriter::flush() {
  if (size_ == 0) return;
  if (kind_ == Buffer::Lent) {
    const size_t written = size_;
    buf_ = nullptr;
    size_ = capacity_ = 0;
    sink_.filled(written);
    return;
  }
  sink_.write(buf_, size_);
  size_ = 0;
}

// The lines in the sink's room wait until it is full: the sink passes its
// buffer on by itself.
void DocumentWriter::maybeFlush() {
  if (kind_ == Buffer::Own && size_ >= kFlushAt) flush();
}

}  // namespace ptg
