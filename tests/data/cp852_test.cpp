/*
 * Checks the code page 852 conversions, lengths, slicing and upper-casing against references this
 * code does not implement: iconv on POSIX, and the Windows converters and CharUpperBuffW on
 * Windows. Both platforms expose the reference as iconvConvert(from, to, text), which returns
 * nullopt on rejected input, so each test is written once. On Windows the conversion goes through
 * a wide string, toWide then fromWide. The names used are CP852, UTF-8, UTF-16LE and UTF-32LE, and
 * any name the Windows code does not check for is taken as UTF-8.
 */
#include "data/cp852.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

#include <cerrno>
#include <optional>
#include <string>

#include "data/errors.h"

namespace ptg {
namespace {

#ifdef _WIN32
// Windows' own converters (MultiByteToWideChar, WideCharToMultiByte with the
// code page 852 of the system), as the reference we did not write, for the
// conversions the tests use; nullopt when they reject the input.
std::optional<std::wstring> toWide(const char* from, const std::string& in) {
  // UTF-32LE is decoded by hand, four bytes little-endian per character, and a length that is not
  // a multiple of four is rejected.
  const std::string_view name(from);
  std::wstring out;
  if (name == "UTF-32LE") {
    if (in.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < in.size(); i += 4) {
      const auto* u = reinterpret_cast<const unsigned char*>(in.data() + i);
      const unsigned cp = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<unsigned>(u[3]) << 24);
      if (cp > 0xFFFF) return std::nullopt;  // code page 852 lies in the basic plane
      out += static_cast<wchar_t>(cp);
    }
    return out;
  }
  // MB_ERR_INVALID_CHARS makes the converter fail on invalid input instead of substituting a
  // character, and that failure becomes nullopt. Empty input is answered directly, since a
  // zero-length call fails.
  const UINT cp = name == "CP852" ? 852 : CP_UTF8;
  if (in.empty()) return out;
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(), n);
  return out;
}

std::optional<std::string> fromWide(const char* to, const std::wstring& in) {
  const std::string_view name(to);
  std::string out;
  // Each wide unit is written low byte first, and for UTF-32LE two zero bytes follow it.
  if (name == "UTF-32LE" || name == "UTF-16LE") {
    for (wchar_t c : in) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>((c >> 8) & 0xFF);
      if (name == "UTF-32LE") out.append(2, '\0');
    }
    return out;
  }
  const UINT cp = name == "CP852" ? 852 : CP_UTF8;
  if (in.empty()) return out;
  BOOL usedDefault = FALSE;
  // For code page 852, the default-character flag and WC_NO_BEST_FIT_CHARS turn a character with
  // no exact byte into a rejection rather than a look-alike or replacement. For UTF-8 both must
  // stay unset, as the API requires.
  BOOL* lossy = cp == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, lossy);
  if (n <= 0 || usedDefault) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), n, nullptr, lossy);
  return out;
}

// Every conversion goes through UTF-16 in two steps, and a rejection at either step gives nullopt.
std::optional<std::string> iconvConvert(const char* from, const char* to, const std::string& in) {
  const auto wide = toWide(from, in);
  if (!wide) return std::nullopt;
  return fromWide(to, *wide);
}
#else
// The C library's own converter, as the reference we did not write.
// nullopt when it rejects the input.
std::optional<std::string> iconvConvert(const char* from, const char* to, const std::string& in) {
  // A missing conversion is a test failure in itself, not a rejection of the input, though both
  // return nullopt.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no conversion " << from << " -> " << to;
    return std::nullopt;
  }
  // Four output bytes per input byte covers the widest conversion used here, one byte to one
  // UTF-32LE character; the 16 extra bytes are slack.
  std::string out(in.size() * 4 + 16, '\0');
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  // Invalid or incomplete input makes iconv return -1. Because the whole text goes in one call, a
  // truncated final sequence counts as rejected.
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}
#endif

std::string byteString(int b) { return std::string(1, static_cast<char>(b)); }

// Each byte on its own: our decoding must match the reference's, both encoders must give the byte
// back, and length and representable must see one representable character. The ASSERT stops the
// test at the first byte the reference rejects.
TEST(Cp852, EveryByteAgreesWithIconvBothWays) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string ours = cp852::toUtf8(byteString(b));
    const auto reference = iconvConvert("CP852", "UTF-8", byteString(b));
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(ours, *reference);
    EXPECT_EQ(cp852::fromUtf8(ours), byteString(b));
    EXPECT_EQ(iconvConvert("UTF-8", "CP852", ours), byteString(b));
    EXPECT_EQ(cp852::length(ours), 1u);
    EXPECT_TRUE(cp852::representable(ours));
  }
}

// All 256 bytes in one text, from 255 down to 0, check that conversion works character by
// character inside a longer string, including byte 0 in the middle, which std::string holds.
TEST(Cp852, AllBytesInOneTextRoundTrip) {
  std::string all;
  for (int b = 255; b >= 0; --b) all += static_cast<char>(b);
  const std::string utf8 = cp852::toUtf8(all);
  EXPECT_EQ(utf8, iconvConvert("CP852", "UTF-8", all));
  EXPECT_EQ(cp852::length(utf8), 256u);
  EXPECT_EQ(cp852::fromUtf8(utf8), all);
}

TEST(Cp852, HungarianLetters) {
  struct Case {
    const char* utf8;
    const char* cp852;
  };
  const Case cases[] = {
      // clang-format off
      {"őŐűŰáé",     "\x8B\x8A\xFB\xEB\xA0\x82"},
      {"ÁÉÍÓÖÜÚ",    "\xB5\x90\xD6\xE0\x99\x9A\xE9"},
      {"íóöüú",      "\xA1\xA2\x94\x81\xA3"},
      {"Átutalás",   "\xB5tutal\xA0s"},
      {"Készpénz",   "K\x82szp\x82nz"},
      {"Nem érdekes","Nem \x82rdekes"},
      {"ř",          "\xFD"},
      {"",           ""},
      // clang-format on
  };
  // Each pair is checked in both directions, and the empty case checks that empty text stays
  // empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(cp852::fromUtf8(c.utf8), c.cp852);
    EXPECT_EQ(cp852::toUtf8(c.cp852), c.utf8);
  }
}

// The message names the character as "U+XXXX 'c'".
TEST(Cp852, MissingCharacterThrowsNamingIt) {
  struct Case {
    const char* utf8;
    const char* named;
  };
  const Case cases[] = {
      // clang-format off
      {"€",              "U+20AC '€'"},
      {"Fizetve: 100 €", "U+20AC '€'"},
      {"Bõrönd",         "U+00F5 'õ'"},   // õ is the Windows look-alike of ő
      {"tű û",           "U+00FB 'û'"},
      {"x\u0080",        "U+0080 '\u0080'"},
      {"\U0001F600",     "U+1F600 '\U0001F600'"},
      // clang-format on
  };
  // Each case must be reported as not representable and must make fromUtf8 throw EncodingError
  // naming the character. If nothing is thrown, ADD_FAILURE records it; any other exception fails
  // the test through gtest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_FALSE(cp852::representable(c.utf8));
    try {
      cp852::fromUtf8(c.utf8);
      ADD_FAILURE() << "no EncodingError";
    } catch (const EncodingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST(Cp852, InvalidUtf8Throws) {
  const char* cases[] = {
      "\xC3",              // truncated two-byte sequence
      "abc\xC3",           // truncated at the end of a text
      "\xC3(",             // second byte is no continuation
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong "/" in three bytes
      "\xED\xA0\x80",      // surrogate half
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c)));
    try {
      cp852::fromUtf8(c);
      ADD_FAILURE() << "no EncodingError";
    } catch (const EncodingError& e) {
      EXPECT_NE(std::string(e.what()).find("not valid UTF-8"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(cp852::representable(c));
    // The reference must reject the same bytes, so each case is invalid by a second judge and not
    // only by ours.
    EXPECT_EQ(iconvConvert("UTF-8", "UTF-16LE", c), std::nullopt) << "iconv accepts it too";
  }
}

// length counts characters, not bytes: this text is 10 bytes of UTF-8 but 8 characters. prefix
// takes the first n characters, and piece takes characters i through j inclusive, counted from 1;
// for example piece(s, 2, 4) is t, u, t.
TEST(Cp852, LengthPrefixPiece) {
  const std::string_view s = "Átutalás";
  EXPECT_EQ(cp852::length(s), 8u);
  EXPECT_EQ(cp852::length(""), 0u);
  EXPECT_EQ(cp852::length("2016.03.03"), 10u);

  struct PrefixCase {
    size_t n;
    const char* expected;
  };
  const PrefixCase prefixes[] = {{0, ""}, {1, "Á"}, {3, "Átu"}, {7, "Átutalá"}, {8, "Átutalás"}, {100, "Átutalás"}};
  for (const auto& c : prefixes) EXPECT_EQ(cp852::prefix(s, c.n), c.expected) << c.n;

  struct PieceCase {
    size_t i, j;
    const char* expected;
  };
  const PieceCase pieces[] = {
      // clang-format off
      {2,  4,  "tut"},
      {1,  1,  "Á"},
      {7,  8,  "ás"},
      {7,  20, "ás"},      // only the part that exists
      {8,  8,  "s"},
      {9,  10, ""},        // wholly beyond the end
      {50, 60, ""},
      {4,  3,  ""},        // empty range
      {0,  2,  "Át"},      // position 0 counts as 1
      // clang-format on
  };
  for (const auto& c : pieces) EXPECT_EQ(cp852::piece(s, c.i, c.j), c.expected) << c.i << ".." << c.j;
}

TEST(Cp852, PiecesOfDateTexts) {
  // Positions 1-4, 6-7 and 9-10 skip the dots, so 2016.01.05 gives 20160105. For 2016.1, positions
  // 6..7 hold just 1 and 9..10 is empty, giving 20161.
  const auto compact = [](std::string_view d) {
    return std::string(cp852::piece(d, 1, 4)) + std::string(cp852::piece(d, 6, 7)) +
           std::string(cp852::piece(d, 9, 10));
  };
  EXPECT_EQ(compact("2016.01.05"), "20160105");
  EXPECT_EQ(compact("2016.1"), "20161");
  EXPECT_EQ(compact(""), "");
}

TEST(Cp852, UpperOfHungarianAndAsciiLetters) {
  const std::string lower = cp852::fromUtf8("abcxyzáéíóöőúüű");
  const std::string upper = cp852::fromUtf8("ABCXYZÁÉÍÓÖŐÚÜŰ");
  ASSERT_EQ(lower.size(), upper.size());
  // Each of these letters is one byte in code page 852, so byte k of one string pairs with byte k
  // of the other.
  for (size_t k = 0; k < lower.size(); ++k) {
    const auto lo = static_cast<unsigned char>(lower[k]);
    const auto up = static_cast<unsigned char>(upper[k]);
    EXPECT_EQ(cp852::upper(lo), up) << cp852::toUtf8(lower.substr(k, 1));
    EXPECT_EQ(cp852::upper(up), up) << "upper case stays";
  }
  for (unsigned char c : {'0', '9', '.', ' ', '@', '[', '{', '\0'}) EXPECT_EQ(cp852::upper(c), c);
  EXPECT_EQ(cp852::upper(0xE1), 0xE1) << "ß has no single upper-case letter";
}

// Every byte against the C library's Unicode case mapping: the upper case of
// the byte's character when the code page has it, else the byte itself.
TEST(Cp852, UpperAgreesWithTheCLibrary) {
#ifdef _WIN32
  // Windows' Unicode case mapping (CharUpperBuffW) stands for the C library's.
  const auto towupper_l = [](wint_t c, int) -> wint_t {
    wchar_t w = static_cast<wchar_t>(c);
    CharUpperBuffW(&w, 1);
    return w;
  };
  const int loc = 0;
  const auto freelocale = [](int) {};
#else
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
#endif
  int changed = 0;
  // For every byte the reference decodes it to UTF-32LE, the C library upper-cases the code point,
  // and the reference encodes the result back. When the result has no byte in code page 852, the
  // byte must stay unchanged.
  for (int b = 0; b < 256; ++b) {
    const auto utf32 = iconvConvert("CP852", "UTF-32LE", byteString(b));
    ASSERT_TRUE(utf32 && utf32->size() == 4);
    const auto* u = reinterpret_cast<const unsigned char*>(utf32->data());
    // The fourth byte is left out because every code point fits in the low three.
    const wint_t cp = u[0] | (u[1] << 8) | (u[2] << 16);
    const wint_t up = towupper_l(cp, loc);
    const std::string upUtf32 = {static_cast<char>(up & 0xFF), static_cast<char>((up >> 8) & 0xFF),
                                 static_cast<char>((up >> 16) & 0xFF), '\0'};
    const auto upByte = iconvConvert("UTF-32LE", "CP852", upUtf32);
    const int expected = upByte ? static_cast<unsigned char>((*upByte)[0]) : b;
    EXPECT_EQ(cp852::upper(static_cast<unsigned char>(b)), expected) << "byte " << b;
    changed += expected != b;
  }
  freelocale(loc);
  EXPECT_EQ(changed, 26 + 40) << "26 ASCII letters and 40 accented pairs";
}

}  // namespace
}  // namespace ptg
