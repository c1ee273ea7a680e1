#include "export/document.h"

#include <array>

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

// Appends the value with the escaping of the document, copying the runs that
// need none in one piece.
void appendEscaped(std::string& out, std::string_view v) {
  size_t start = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (!kReplaced[c]) continue;
    out.append(v.data() + start, i - start);
    out.append(replacement(c));
    start = i + 1;
  }
  out.append(v.data() + start, v.size() - start);
}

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
  std::string out;
  out.reserve(utf8.size());
  appendEscaped(out, utf8);
  return out;
}

DocumentWriter::~DocumentWriter() = default;

void DocumentWriter::line(std::string_view text) {
  buf_.append(text);
  buf_.append(kCrLf);
  maybeFlush();
}

void DocumentWriter::element(std::string_view tag, std::string_view value) {
  buf_.push_back('<');
  buf_.append(tag);
  buf_.push_back('>');
  appendValue(value);
  buf_.append("</");
  buf_.append(tag);
  buf_.push_back('>');
  buf_.append(kCrLf);
  maybeFlush();
}

void DocumentWriter::field(std::string_view id, std::string_view value) {
  buf_.append("<mezo eazon=\"");
  buf_.append(id);
  buf_.append("\">");
  appendValue(value);
  buf_.append("</mezo>\r\n");
  maybeFlush();
}

void DocumentWriter::flush() {
  if (buf_.empty()) return;
  sink_.write(buf_.data(), buf_.size());
  buf_.clear();
}

void DocumentWriter::appendValue(std::string_view v) { appendEscaped(buf_, v); }

void DocumentWriter::maybeFlush() {
  if (buf_.size() >= kFlushAt) flush();
}

}  // namespace ptg
