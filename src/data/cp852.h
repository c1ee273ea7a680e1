#pragma once
// Code page 852 (DOS Latin-2), the code page of the host product's tables.
// Inside the program every text is UTF-8; the table layer converts at its edge.

#include <string>
#include <string_view>

namespace ptg::cp852 {

// Bytes of code page 852 to UTF-8. Every byte has a character, so this never fails.
std::string toUtf8(std::string_view cp852);

// Bytes of a table as an error text shows them: UTF-8 as toUtf8 gives it,
// with each control byte (below 0x20, and 0x7F) written as "\xNN".
std::string forMessage(std::string_view cp852);

// UTF-8 to code page 852. Throws EncodingError naming the character (as
// "U+0151 'ő'") when the code page has no such character, or when the text
// is not valid UTF-8. Never substitutes "?".
std::string fromUtf8(std::string_view utf8);

// True when every character of the UTF-8 text has a code page 852 byte.
bool representable(std::string_view utf8);

// Number of characters (code points) of a valid UTF-8 text.
size_t length(std::string_view utf8);

// The first n characters of a UTF-8 text (the whole text when shorter).
std::string_view prefix(std::string_view utf8, size_t n);

// Characters i to j (1-based, inclusive) of a UTF-8 text; only the part that
// exists, possibly empty. Never fails.
std::string_view piece(std::string_view utf8, size_t i, size_t j);

// Upper case of a code page 852 byte (ASCII and the accented letters of the
// code page that have a case pair); other bytes are returned unchanged.
unsigned char upper(unsigned char cp852_byte);

}  // namespace ptg::cp852
