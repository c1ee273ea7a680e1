/*
 * Parses and builds dBase table headers as plain bytes, with no file access. headerLength checks
 * the fixed 32-byte start and yields the full header length; parseHeader then needs at least that
 * many bytes, reads the column descriptors, and returns a Header whose count is taken on trust.
 * newTable produces the header of an empty table plus its end-of-file byte, and todayBytes
 * supplies its date bytes.
 */
#include "data/dbf_header.h"

#include <cstring>
#include <ctime>

#include "data/byte_order.h"
#include "data/cp852.h"
#include "data/errors.h"
#include "data/file_io.h"

namespace ptg::dbf {

namespace {
[[noreturn]] void notATable(const std::string& name, Message why) {
  throw TableError(Message(MsgId::TableNotDbase, {name, std::move(why)}));
}
// Only the low three bits give the level, so flag bits above them do not affect the descriptor
// layout.
bool isLevel7(unsigned char version) { return (version & 0x07) == 4; }
}  // namespace

// With no columns this gives 1, the record's deletion flag byte alone.
uint32_t Header::columnsEnd() const {
  return fields.empty() ? 1 : static_cast<uint32_t>(fields.back().offset + fields.back().length);
}

// A file no longer than its header has room for no records; a partial trailing record does not
// count.
uint64_t Header::roomForRecords(uint64_t fileSize) const {
  return fileSize > headerLength ? (fileSize - headerLength) / recordLength : 0;
}

bool Header::indexFlagged() const {
  return bytes.size() > kIndexFlagByte && (static_cast<unsigned char>(bytes[kIndexFlagByte]) & 0x01) != 0;
}

// The header length must leave at least one byte past the descriptor start for the 0x0D terminator
// and must lie within the file; a record length of 0 is rejected, which also keeps roomForRecords
// from dividing by zero.
uint32_t headerLength(const unsigned char* h, uint64_t fileSize, const std::string& name) {
  if (fileSize < kHeaderStart) notATable(name, Message(MsgId::ReasonTooShort, {}));
  const unsigned char version = h[kVersionByte];
  const int level = version & 0x07;
  if (level != 3 && level != 4) notATable(name, Message(MsgId::UnknownVersion, {version}));
  if (h[kEncryptedByte] != 0) throw TableError(Message(MsgId::TableEncrypted, {name}));
  const uint32_t hdrLen = bytes::le16(h + kHeaderLengthBytes);
  const uint32_t recLen = bytes::le16(h + kRecordLengthBytes);
  const uint32_t descStart = isLevel7(version) ? 68 : 32;
  if (hdrLen < descStart + 1 || hdrLen > fileSize || recLen < 1) notATable(name, Message(MsgId::ReasonHeaderDamaged, {}));
  return hdrLen;
}

Header parseHeader(std::string headerBytes, uint64_t fileSize, const std::string& name) {
  if (headerBytes.size() < kHeaderStart) notATable(name, Message(MsgId::ReasonTooShort, {}));
  const auto* hb = bytes::data(headerBytes);
  const uint32_t hdrLen = headerLength(hb, fileSize, name);
  if (headerBytes.size() < hdrLen) notATable(name, Message(MsgId::ReasonHeaderDamaged, {}));
  Header h;
  h.version = hb[kVersionByte];
  h.headerLength = hdrLen;
  h.recordLength = bytes::le16(hb + kRecordLengthBytes);
  const bool level7 = isLevel7(h.version);
  const uint32_t descStart = level7 ? 68 : 32;
  const uint32_t descSize = level7 ? 48 : 32;

  uint32_t offset = 1;
  // Descriptors are read until the 0x0D terminator or until a whole descriptor no longer fits in
  // the header length, whichever comes first.
  for (uint32_t p = descStart; p + descSize <= hdrLen; p += descSize) {
    if (hb[p] == 0x0D) break;
    FieldDef f;
    const size_t nameLen = level7 ? 32 : 11;
    const char* n = headerBytes.data() + p;
    // The name ends at its first NUL within the 11- or 32-byte slot, or fills the whole slot, and
    // is upper-cased.
    f.name = bytes::upperAscii(std::string_view(n, strnlen(n, nameLen)));
    if (level7) {
      f.type = static_cast<char>(hb[p + 32]);
      f.length = hb[p + 33];
      f.decimals = hb[p + 34];
    } else {
      f.type = static_cast<char>(hb[p + 11]);
      f.length = hb[p + 16];
      f.decimals = hb[p + 17];
    }
    f.offset = static_cast<int>(offset);
    offset += static_cast<uint32_t>(f.length);
    h.fields.push_back(std::move(f));
  }
  // FoxPro and Clipper keep long character columns' high byte in the
  // decimals byte; take it when that is what makes the record add up.
  if (offset != h.recordLength && !level7) {
    // For example, a 300-byte character column stored with length byte 44 and decimals 1 counts as
    // 44 + 256 = 300; the widened layout is kept only when it makes the record length match
    // exactly.
    uint32_t alt = 1;
    for (auto& f : h.fields) alt += static_cast<uint32_t>(f.length + (f.type == 'C' ? f.decimals * 256 : 0));
    if (alt == h.recordLength) {
      uint32_t o = 1;
      for (auto& f : h.fields) {
        if (f.type == 'C') {
          f.length += f.decimals * 256;
          f.decimals = 0;
        }
        f.offset = static_cast<int>(o);
        o += static_cast<uint32_t>(f.length);
      }
      offset = alt;
    }
  }
  if (h.fields.empty()) notATable(name, Message(MsgId::ReasonNoColumns, {}));
  // Columns shorter than the record are accepted, since columnsEnd reports where they stop; longer
  // ones are not.
  if (offset > h.recordLength) notATable(name, Message(MsgId::ReasonColumnsLonger, {}));
  for (const auto& f : h.fields)
    if (f.length == 0) notATable(name, Message(MsgId::ReasonColumnNoWidth, {cp852::forMessage(f.name)}));
  h.count = bytes::le32(hb + kCountBytes);
  // Bytes read past the header are dropped, so the stored bytes hold the header alone.
  headerBytes.resize(hdrLen);
  h.bytes = std::move(headerBytes);
  return h;
}

void todayBytes(unsigned char out[3]) {
  std::time_t t = std::time(nullptr);
  const std::tm tm = fileio::localTime(t);
  // The year is cast to one byte, so only its low byte is kept.
  out[0] = static_cast<unsigned char>(tm.tm_year);  // years since 1900
  out[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  out[2] = static_cast<unsigned char>(tm.tm_mday);
}

std::string newTable(const std::vector<FieldDef>& fields, const unsigned char date[3], const std::string& name) {
  // Up to 255 columns of at most 254 bytes give a record of at most 64771 bytes, which fits the
  // 16-bit record-length field.
  if (fields.empty() || fields.size() > 255) throw TableError(Message(MsgId::TableColumnCount, {name}));
  uint32_t recLen = 1;
  for (const auto& f : fields) {
    if (f.name.empty() || f.name.size() > 10)
      throw TableError(Message(MsgId::TableBadColumnName, {f.name, name}));
    if (f.length < 1 || f.length > 254)
      throw TableError(Message(MsgId::TableBadColumnWidth, {f.name, name}));
    recLen += static_cast<uint32_t>(f.length);
  }
  // For example, three columns give 32 + 96 + 1 = 129 bytes, the last one the 0x0D terminator.
  const uint32_t hdrLen = 32 + 32 * static_cast<uint32_t>(fields.size()) + 1;
  // One byte beyond the header holds the end-of-file mark; every byte left zero makes the record
  // count 0 and pads the names with NULs.
  std::string h(hdrLen + 1, '\0');
  auto* b = reinterpret_cast<unsigned char*>(h.data());
  b[kVersionByte] = 0x03;
  std::memcpy(b + kDateBytes, date, 3);
  bytes::put16(b + kHeaderLengthBytes, hdrLen);
  bytes::put16(b + kRecordLengthBytes, recLen);
  b[kLanguageDriverByte] = kDriverHungarian852;
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* p = b + 32 + 32 * i;
    const std::string column = bytes::upperAscii(fields[i].name);
    std::memcpy(p, column.data(), column.size());
    p[11] = static_cast<unsigned char>(fields[i].type);
    p[16] = static_cast<unsigned char>(fields[i].length);
    p[17] = static_cast<unsigned char>(fields[i].decimals);
  }
  b[hdrLen - 1] = 0x0D;
  b[hdrLen] = 0x1A;
  return h;
}

}  // namespace ptg::dbf
