#pragma once
// The lines of the PTGSZLAH document: every line is one start tag, one end tag
// or one whole element, and ends with CR LF. Values are UTF-8 with "&", "<"
// and ">" written as references and control characters (below U+0020, tab
// excepted) written as a blank, so no value can make the document ill-formed.

#include <memory>
#include <string>
#include <string_view>

#include "export/output.h"

namespace ptg {

// The compact date: characters 1 to 4, 6 to 7 and 9 to 10 of a date text,
// joined; never fails (pieces beyond the end of a shorter text are shorter or empty).
std::string datumvagas(std::string_view dateText);

// A value as the document writes it (the escaping above).
std::string xmlValue(std::string_view utf8);

// Writes document lines into a sink: straight into the sink's buffer when
// it lends one (ByteSink::space), else through a buffer of its own.
class DocumentWriter {
 public:
  explicit DocumentWriter(ByteSink& sink) : sink_(sink) {}
  ~DocumentWriter();  // does not flush: a document is complete only after finish()

  // A line of fixed text (tags), then CR LF.
  void line(std::string_view text);
  // An element on one line: "<tag>" value "</tag>".
  void element(std::string_view tag, std::string_view value);
  // A form field: "<mezo eazon=\"" id "\">" value "</mezo>".
  void field(std::string_view id, std::string_view value);
  // The same, for a value that xmlValue() has made already: written as it is.
  void escapedField(std::string_view id, std::string_view escaped);
  // Hands every buffered byte to the sink.
  void flush();

 private:
  // Room for n more bytes at the end of the buffer.
  char* room(size_t n) { return size_ + n <= capacity_ ? buf_ + size_ : grow(n); }
  char* grow(size_t n);
  void maybeFlush();
  ByteSink& sink_;
  // The lines not yet handed to the sink: buf_[0, size_) of capacity_, in
  // the room the sink lent or in own_.
  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  enum class Buffer { NotYet, Lent, Own } kind_ = Buffer::NotYet;
  std::unique_ptr<char[]> own_;
};

}  // namespace ptg
