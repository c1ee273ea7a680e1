#pragma once
// Errors of the core. Every one carries its message (data/messages.h): the
// message's id and arguments. what() is the English text (the command line
// prints it); the windows show the Hungarian one (messageOf(), localText())
// and add the final full stop.

#include <exception>
#include <stdexcept>
#include <string>

#include "data/messages.h"

namespace ptg {

// What an error of this program carries besides its English what().
class MessageCarrier {
 public:
  virtual ~MessageCarrier() = default;
  const Message& message() const { return message_; }

 protected:
  explicit MessageCarrier(Message m) : message_(std::move(m)) {}

 private:
  Message message_;
};

// An error of the standard library's kind `Base` with a message of the
// catalogue.
template <class Base>
class WithMessage : public Base, public MessageCarrier {
 public:
  explicit WithMessage(Message m) : Base(m.english()), MessageCarrier(std::move(m)) {}
};

// An error that belongs to no layer of its own (a setting that cannot be
// read, an export that is already running).
class Error : public WithMessage<std::runtime_error> {
 public:
  using WithMessage::WithMessage;
};

// A failure of the table layer: a table that cannot be opened, a missing
// column, a value that does not fit, a lock held by another program.
// The text names the file, and the component first where one is known
// ("tbizfej: ...": Message::withComponent).
class TableError : public WithMessage<std::runtime_error> {
 public:
  using WithMessage::WithMessage;
  // A text from outside the catalogue, the same in both languages.
  explicit TableError(const std::string& text) : WithMessage(Message::verbatim(text)) {}
};

// A text that is no valid date: "'2016.02.30' is not a valid date" (the
// same text in the windows).
class DateError : public WithMessage<std::runtime_error> {
 public:
  explicit DateError(const std::string& text) : WithMessage(Message(MsgId::DateNotValid, {text})) {}
};

// A text that code page 852 cannot hold.
class EncodingError : public WithMessage<std::runtime_error> {
 public:
  using WithMessage::WithMessage;
};

// A number too large for the document (its gross total).
class OverflowError : public WithMessage<std::overflow_error> {
 public:
  using WithMessage::WithMessage;
};

// The message of an error: its own, or the text of an error from outside
// this program as it is.
inline Message messageOf(const std::exception& e) {
  if (const auto* m = dynamic_cast<const MessageCarrier*>(&e)) return m->message();
  return Message::verbatim(e.what());
}

// The text of an error in `language` (without the final full stop).
inline std::string localText(const std::exception& e, Language language) {
  if (const auto* m = dynamic_cast<const MessageCarrier*>(&e)) return m->message().render(language);
  return e.what();
}

}  // namespace ptg
