#pragma once
// The lines of the PTGSZLAH document: every line is one start tag, one end tag
// or one whole element, and ends with CR LF. Values are UTF-8 with "&", "<"
// and ">" written as references and control characters (below U+0020, tab
// excepted) written as a blank, so no value can make the document ill-formed.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/decimal.h"
#include "export/output.h"

namespace ptg {

// The compact date: characters 1 to 4, 6 to 7 and 9 to 10 of a date text,
// joined; never fails (pieces beyond the end of a shorter text are shorter or empty).
std::string datumvagas(std::string_view dateText);

// A value as the document writes it (the escaping above).
std::string xmlValue(std::string_view utf8);

// The amount of a row: the sum of its two stored amounts (dBase number
// texts, read as the table reads them) with the fraction dropped, toward
// zero. Nullopt when the table refuses either text: the table then reads
// it, and says what is wrong with it.
std::optional<Decimal> wholeSum(std::string_view a, std::string_view b);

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
  // One field of a run of fields() whose ids differ in one character.
  struct RunField {
    char letter;             // the id's character that differs
    std::string_view value;
    bool escaped;            // written as it is (as escapedField), else escaped (as field)
  };
  // Fields one after the other, the id of each being `id` with the
  // character at `letterAt` replaced by its letter: the lines that field()
  // and escapedField() write for them.
  void fields(std::string_view id, size_t letterAt, std::initializer_list<RunField> run);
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
