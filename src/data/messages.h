#pragma once
// The texts of the errors that the program itself makes, in one catalogue:
// every message has an id, an English template and a Hungarian template,
// with numbered arguments ("{1}", "{2}", ...). An error carries the id and
// its arguments (errors.h); its what() is the English text, which the
// command line prints, and the windows show the Hungarian text.
//
// An argument is a plain text that stays as it is in both languages (a
// path, a column name, a number, a value quoted from a table), another
// message (a cause, or the error text that a message embeds: rendered in the
// same language), or an operating-system error number (errno: its English
// text is the system's, its Hungarian one this catalogue's).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ptg {

enum class Language { English, Hungarian };

// One id per message; the catalogue (messageCatalogue()) lists them in this
// order.
enum class MsgId : std::uint16_t {
  // --- frames
  Verbatim,   // a text from outside the catalogue, shown as it is
  Component,  // a table component's error: "<component>: <message>"

  // --- tables (dbf)
  RepairAdvice,
  TableEndsEarly,
  TableCannotRead,
  TableCannotWrite,
  TableCannotOpen,
  TableCannotLock,
  TableCannotEmpty,
  TableCannotSync,
  TableBusy,
  TableNoColumn,
  TableNoSuchColumn,
  TableNoCurrentRecord,
  TableBadValue,
  TableOverflowFiller,
  TableRecordNotWritten,
  TableRefusedColumn,
  TableRefusalsJoined,
  TableNotEditing,
  TableReadOnly,
  TableFolderNotFolder,
  TableFolderMissing,
  TableMissing,
  TableIsFolder,
  TableNotWritable,
  TableMissingNeededColumn,
  TableNotOpen,
  TableNoRecord,
  TableNoRecordToEdit,
  TableNotNumberColumn,
  TableValueTooWide,
  TableNotDateColumn,
  TableDateNotStorable,
  TableRecordWrongLength,
  TableNoRecordToDelete,
  TableNotExclusiveToEmpty,
  TableNotExclusiveForIndex,
  TableCannotCreate,
  TableDamagedCount,
  TableDamagedCountColumns,
  TableNotDbase,
  TableEncrypted,
  TableColumnCount,
  TableBadColumnName,
  TableBadColumnWidth,
  // reasons for TableNotDbase
  ReasonTooShort,
  UnknownVersion,  // of a table, and of an index file
  ReasonHeaderDamaged,
  ReasonNoColumns,
  ReasonColumnsLonger,
  ReasonColumnNoWidth,

  // --- the values a table holds (read as numbers, dates)
  WhatNumber,
  WhatDate,

  // --- index files (mdx) and the index of a table
  IndexMissing,
  IndexCannotOpen,
  IndexCannotRead,
  IndexIsFolder,
  IndexDamaged,
  IndexLevel7,
  IndexNotOpen,
  IndexCannotWrite,
  IndexNotWritable,
  IndexWrongTags,
  IndexWrongKeyLength,
  IndexWrongOrder,
  IndexTagNotAddable,
  IndexTagExists,
  IndexNoRoom,
  IndexCannotCreate,
  IndexCannotLock,
  IndexCannotSync,
  IndexNamedMissing,
  IndexReadOnlyTable,
  IndexTagNotKept,
  IndexTagNotMade,
  IndexTagOtherExpression,
  // why an index file is damaged
  DamagedEndsEarly,
  DamagedShort,
  DamagedBlockSize,
  DamagedTagEntries,
  DamagedTagCount,
  DamagedTagNoName,
  DamagedTagHeaderOutside,
  DamagedKeyType,
  DamagedKeyLength,
  DamagedKeysPerBlock,
  DamagedPageOutside,
  DamagedPageTwice,
  DamagedBlockKeys,
  DamagedTooDeep,
  DamagedLeafDepths,
  DamagedRecordZero,
  // why a tag cannot be kept or made
  KeyNumbers,
  KeyDates,
  KeyDescending,
  KeyUnique,
  KeyFilter,
  KeyLengthDiffers,
  KeyOtherThanColumns,
  KeyFunction,
  KeyTooDeep,
  KeyBracket,
  KeyNoColumn,
  KeyNotCharacter,

  // --- texts and dates
  EncodingNoCharacter,
  EncodingInvalidUtf8,
  DateNotValid,
  ClockVariable,

  // --- the alias file
  AliasLineNoEquals,
  AliasFileMissing,
  AliasFileUnreadable,
  AliasNotDefined,
  AliasNoUserFile,
  AliasNoUserFileWindows,
  AliasFolderNotWritable,
  AliasCannotWrite,
  AliasNotSynced,
  AliasStepMakeFolder,
  AliasStepTemporary,
  AliasStepMode,
  AliasStepWriting,
  AliasStepSyncing,
  AliasStepClosing,
  AliasStepReplacing,

  // --- the invoices and the work table
  InvoiceKod,
  InvoiceValue,
  InvoiceAmountsTooLarge,

  // --- the document file
  IoFileNotFound,
  IoInvalidFilename,
  IoTooManyFiles,
  IoAccessDenied,
  IoDiskFull,
  IoErrorNumber,
  IoFailure,
  IoDetail,
  IoDetailDiskFull,
  IoDetailQuota,
  OutLookAt,
  OutSymlink,
  OutSymlinkTo,
  OutIsFolder,
  OutCharacterDevice,
  OutBlockDevice,
  OutFifo,
  OutSocket,
  OutOtherKind,
  OutNotRegular,
  OutReadOnly,
  OutMayNotWrite,
  OutNameEmpty,
  OutNameIsFolder,
  OutFolderMissing,
  OutFolderUnusable,
  OutNotFolder,
  OutCannotCreate,
  OutCannotLock,
  OutCannotKeep,
  OutCannotSetMode,
  OutCannotWrite,
  OutCannotSync,
  OutCannotRename,
  OutFolderNotSynced,
  ExportFolderNotMade,
  ExportFolderParentMissing,
  ExportRunning,
  GrossTotalTooLarge,

  // --- the windows' tables
  DatasetClosed,
  DatasetReadOnly,
  DatasetEmpty,

  kCount
};

// One entry of the catalogue. `prescribed`: the text is fixed for the user
// in both languages (the I/O error table, the date error), so its two
// templates are the same.
struct MessageEntry {
  MsgId id;
  std::string_view name;
  std::string_view english;
  std::string_view hungarian;
  bool prescribed = false;
};

std::span<const MessageEntry> messageCatalogue();
const MessageEntry& messageEntry(MsgId id);

// The Hungarian text of an operating-system error number (errno values as
// the file layer gives them on every system), and the numbers that have one.
std::string hungarianOsError(int err);
std::span<const int> osErrorsWithText();

// The argument kinds of a message.
struct OsError {
  int err;
};

class Message;

class MessageArg {
 public:
  enum class Kind { Text, Nested, Os };
  MessageArg(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  MessageArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
  MessageArg(const char* text) : kind_(Kind::Text), text_(text) {}
  template <class N>
    requires std::is_integral_v<N>
  MessageArg(N n) : kind_(Kind::Text), text_(std::to_string(n)) {}
  MessageArg(OsError e) : kind_(Kind::Os), err_(e.err) {}
  MessageArg(Message m);
  // A message read on inside a sentence: its first letter in lower case and
  // no full stop at its end.
  static MessageArg clause(Message m);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const Message* nested() const { return nested_.get(); }
  int osError() const { return err_; }
  bool isClause() const { return clause_; }
  std::string render(Language language) const;

 private:
  Kind kind_;
  std::string text_;
  std::shared_ptr<const Message> nested_;
  int err_ = 0;
  bool clause_ = false;
};

class Message {
 public:
  Message() : Message(MsgId::Verbatim, {std::string()}) {}
  Message(MsgId id, std::vector<MessageArg> args) : id_(id), args_(std::move(args)) {}
  // A text from outside the catalogue, the same in both languages.
  static Message verbatim(std::string text) { return Message(MsgId::Verbatim, {std::move(text)}); }
  // "<component>: <message>", or the message alone without a component.
  static Message withComponent(const std::string& component, Message message);

  MsgId id() const { return id_; }
  const std::vector<MessageArg>& args() const { return args_; }
  std::string render(Language language) const;
  std::string english() const { return render(Language::English); }
  std::string hungarian() const { return render(Language::Hungarian); }
  // The message without the component that withComponent() put before it.
  const Message& withoutComponent() const;

 private:
  MsgId id_;
  std::vector<MessageArg> args_;
};

// Fills a template: "{n}" is replaced by args[n - 1].
std::string fillTemplate(std::string_view pattern, const std::vector<std::string>& args);
// The numbers of the arguments a template uses, in ascending order, each once.
std::vector<int> templateArguments(std::string_view pattern);

}  // namespace ptg
