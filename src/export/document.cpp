#include "export/document.h"

#include <algorithm>
#include <array>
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

std::optional<Decimal> wholeSum(std::string_view a, std::string_view b) {
  const std::optional<Decimal> x = Decimal::parse(a);
  if (!x) return std::nullopt;
  const std::optional<Decimal> y = Decimal::parse(b);
  if (!y) return std::nullopt;
  return (*x + *y).truncated();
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
