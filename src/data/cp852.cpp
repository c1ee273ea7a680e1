#include "data/cp852.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "data/errors.h"

namespace ptg::cp852 {

namespace {

// Unicode code points of the bytes 0x80..0xFF; 0x00..0x7F are ASCII.
constexpr std::array<uint16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80 Ç ü é â ä ů ć ç
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88 ł ë Ő ő î Ź Ä Ć
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90 É Ĺ ĺ ô ö Ľ ľ Ś
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98 ś Ö Ü Ť ť Ł × č
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0 á í ó ú Ą ą Ž ž
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8 Ę ę ¬ ź Č ş « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0 ░ ▒ ▓ │ ┤ Á Â Ě
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8 Ş ╣ ║ ╗ ╝ Ż ż ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0 └ ┴ ┬ ├ ─ ┼ Ă ă
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8 ╚ ╔ ╩ ╦ ╠ ═ ╬ ¤
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0 đ Đ Ď Ë ď Ň Í Î
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8 ě ┘ ┌ █ ▄ Ţ Ů ▀
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0 Ó ß Ô Ń ń ň Š š
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8 Ŕ Ú ŕ Ű ý Ý ţ ´
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0 SHY ˝ ˛ ˇ ˘ § ÷ ¸
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8 ° ¨ ˙ ű Ř ř ■ NBSP
};

// Lower-case byte -> upper-case byte for the accented letters that have
// both cases in the code page (ß has no single upper-case letter).
constexpr std::array<std::pair<uint8_t, uint8_t>, 40> kCasePairs = {{
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xDE},  // ü é â ä ů
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x9D}, {0x89, 0xD3}, {0x8B, 0x8A},  // ć ç ł ë ő
    {0x8C, 0xD7}, {0x92, 0x91}, {0x93, 0xE2}, {0x94, 0x99}, {0x96, 0x95},  // î ĺ ô ö ľ
    {0x98, 0x97}, {0x9C, 0x9B}, {0x9F, 0xAC}, {0xA0, 0xB5}, {0xA1, 0xD6},  // ś ť č á í
    {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA5, 0xA4}, {0xA7, 0xA6}, {0xA9, 0xA8},  // ó ú ą ž ę
    {0xAB, 0x8D}, {0xAD, 0xB8}, {0xBE, 0xBD}, {0xC7, 0xC6}, {0xD0, 0xD1},  // ź ş ż ă đ
    {0xD4, 0xD2}, {0xD8, 0xB7}, {0xE4, 0xE3}, {0xE5, 0xD5}, {0xE7, 0xE6},  // ď ě ń ň š
    {0xEA, 0xE8}, {0xEC, 0xED}, {0xEE, 0xDD}, {0xFB, 0xEB}, {0xFD, 0xFC},  // ŕ ý ţ ű ř
}};

constexpr uint32_t codePoint(unsigned char b) { return b < 0x80 ? b : kHigh[b - 0x80]; }

// The UTF-8 form of every byte, ready to copy.
struct Utf8Char {
  char bytes[3] = {};
  uint8_t size = 0;
};

constexpr std::array<Utf8Char, 256> makeUtf8Table() {
  std::array<Utf8Char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const uint32_t cp = codePoint(static_cast<unsigned char>(b));
    Utf8Char& c = t[b];
    if (cp < 0x80) {
      c.bytes[0] = static_cast<char>(cp);
      c.size = 1;
    } else if (cp < 0x800) {
      c.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      c.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      c.size = 2;
    } else {
      c.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      c.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      c.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      c.size = 3;
    }
  }
  return t;
}
constexpr std::array<Utf8Char, 256> kUtf8 = makeUtf8Table();

// Code point -> byte for 0x80..0xFF, sorted by code point for binary search.
struct Reverse {
  uint16_t cp;
  uint8_t byte;
};

constexpr std::array<Reverse, 128> makeReverse() {
  std::array<Reverse, 128> r{};
  for (int i = 0; i < 128; ++i) r[i] = {kHigh[i], static_cast<uint8_t>(0x80 + i)};
  std::sort(r.begin(), r.end(), [](const Reverse& a, const Reverse& b) { return a.cp < b.cp; });
  return r;
}
constexpr std::array<Reverse, 128> kReverse = makeReverse();

constexpr std::array<unsigned char, 256> makeUpper() {
  std::array<unsigned char, 256> u{};
  for (int b = 0; b < 256; ++b) u[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) u[b] = static_cast<unsigned char>(b - 'a' + 'A');
  for (const auto& [lower, upper] : kCasePairs) u[lower] = upper;
  return u;
}
constexpr std::array<unsigned char, 256> kUpper = makeUpper();

// Byte for a code point, or -1 when the code page has none.
int byteFor(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), cp,
                                   [](const Reverse& r, uint32_t c) { return r.cp < c; });
  if (it != kReverse.end() && it->cp == cp) return it->byte;
  return -1;
}

constexpr uint32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 character at s[i]; advances i. Returns kInvalid for a
// malformed, overlong, surrogate or out-of-range sequence.
uint32_t decode(std::string_view s, size_t& i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t n;
  uint32_t cp;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (s.size() - i <= n) return kInvalid;
  for (size_t k = 1; k <= n; ++k) {
    const unsigned char c = at(i + k);
    if ((c & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  i += n + 1;
  return cp;
}

[[noreturn]] void throwMissing(std::string_view character, uint32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "U+";
  int digits = cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4;
  for (int d = digits - 1; d >= 0; --d) name += kHex[(cp >> (4 * d)) & 0xF];
  name += " '";
  name += character;
  name += "'";
  throw EncodingError(Message(MsgId::EncodingNoCharacter, {name}));
}

[[noreturn]] void throwInvalid(size_t offset) {
  throw EncodingError(Message(MsgId::EncodingInvalidUtf8, {offset + 1}));
}

inline bool isLead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Byte offset of character number `count` (0-based), or s.size() when the text
// has fewer characters.
size_t offsetOf(std::string_view s, size_t count) {
  size_t i = 0;
  while (i < s.size()) {
    if (isLead(s[i])) {
      if (count == 0) return i;
      --count;
    }
    ++i;
  }
  return s.size();
}

}  // namespace

std::string toUtf8(std::string_view cp852) {
  size_t size = 0;
  for (char c : cp852) size += kUtf8[static_cast<unsigned char>(c)].size;
  std::string out(size, '\0');
  char* p = out.data();
  for (char c : cp852) {
    const Utf8Char& u = kUtf8[static_cast<unsigned char>(c)];
    p[0] = u.bytes[0];
    if (u.size > 1) p[1] = u.bytes[1];
    if (u.size > 2) p[2] = u.bytes[2];
    p += u.size;
  }
  return out;
}

std::string forMessage(std::string_view cp852) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(cp852.size());
  for (char c : cp852) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      const Utf8Char& u = kUtf8[b];
      out.append(u.bytes, u.size);
    }
  }
  return out;
}

std::string fromUtf8(std::string_view utf8) {
  std::string out(utf8.size(), '\0');
  size_t n = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const uint32_t cp = decode(utf8, i);
    if (cp == kInvalid) throwInvalid(start);
    const int b = byteFor(cp);
    if (b < 0) throwMissing(utf8.substr(start, i - start), cp);
    out[n++] = static_cast<char>(b);
  }
  out.resize(n);
  return out;
}

bool representable(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const uint32_t cp = decode(utf8, i);
    if (cp == kInvalid || byteFor(cp) < 0) return false;
  }
  return true;
}

size_t length(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += isLead(c) ? 1 : 0;
  return n;
}

std::string_view prefix(std::string_view utf8, size_t n) {
  return utf8.substr(0, offsetOf(utf8, n));
}

std::string_view piece(std::string_view utf8, size_t i, size_t j) {
  if (i < 1) i = 1;
  if (j < i) return {};
  const size_t begin = offsetOf(utf8, i - 1);
  const size_t end = begin + offsetOf(utf8.substr(begin), j - i + 1);
  return utf8.substr(begin, end - begin);
}

unsigned char upper(unsigned char cp852_byte) { return kUpper[cp852_byte]; }

}  // namespace ptg::cp852
