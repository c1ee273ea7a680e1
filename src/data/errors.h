#pragma once
// Errors of the core. Every one carries the text that the user sees in the
// error box; the windows add the final full stop.

#include <stdexcept>
#include <string>

namespace ptg {

// A failure of the table layer: a table that cannot be opened, a missing
// column, a value that does not fit, a lock held by another program.
// The text names the file, and the component first where one is known
// ("tbizfej: ...").
class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that is no valid date: "'2016.02.30' is not a valid date".
class DateError : public std::runtime_error {
 public:
  explicit DateError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid date") {}
};

// A text that code page 852 cannot hold.
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ptg
