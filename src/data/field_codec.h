#pragma once
// The bytes a value is stored as in a column of a dBase record: a number's
// text right-aligned with the column's decimals, a date's eight digits, a
// text in code page 852 cut or padded to the column's width. Pure functions
// that write into the caller's buffer (the column's bytes of a record); a
// number, a date and a text already in code page 852 are written without
// allocating. The table's writes (DbfTable::setNumber and the others) use
// them, and so can a writer that builds records itself.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "data/byte_order.h"
#include "data/date.h"
#include "data/decimal.h"
#include "data/field_def.h"

namespace ptg::field_codec {

// True for the columns that hold numbers ('N', 'F').
inline bool isNumberColumn(const FieldDef& f) { return f.type == 'N' || f.type == 'F'; }
// True for the columns that hold dates ('D', eight bytes).
inline bool isDateColumn(const FieldDef& f) { return f.type == 'D' && f.length == 8; }

// The length of v's text with `decimals` digits after the point (rounded
// half away from zero), as Decimal::toFixed writes it. Throws
// std::invalid_argument for a negative number of decimals, as toFixed does.
size_t numberWidth(const Decimal& v, int decimals);
// Writes v's text (numberWidth) right-aligned into the column's f.length
// bytes at `out`, blanks before it. False, and nothing written, when the
// column is no number column or the text does not fit it: a value is never
// stored cut or as dBase's row of "*".
bool putNumber(const FieldDef& f, const Decimal& v, char* out);

// Writes the date as yyyymmdd into the column's eight bytes at `out`; day
// zero writes eight blanks. False, and nothing written, when the column is
// no date column or the year has no four digits (before 0 or after 9999).
bool putDate(const FieldDef& f, Date d, char* out);

// The code page 852 bytes of a UTF-8 text: the text itself when it is
// ASCII, else its conversion in `buffer`. Throws EncodingError when code
// page 852 lacks a character of it.
std::string_view storedText(std::string_view utf8, std::string& buffer);
// A column's value read from its stored bytes, as DbfTable::getString gives
// it: trailing blanks dropped and, in a column of type C, N, F, D or L, code
// page 852 made UTF-8 (in `buffer`) when a byte is not ASCII.
std::string_view readText(char type, std::string_view stored, std::string& buffer);

// Writes stored bytes into the column's f.length bytes at `out`: cut to the
// width, or padded with blanks.
// Inline: the copy into the work table writes several columns of every record.
inline void putRaw(const FieldDef& f, std::string_view bytes, char* out) {
  const size_t length = static_cast<size_t>(f.length);
  const size_t n = std::min(bytes.size(), length);
  ptg::bytes::copySmall(out, bytes.data(), n);  // an empty text, which may have no bytes at all, copies none
  std::memset(out + n, ' ', length - n);
}

}  // namespace ptg::field_codec
