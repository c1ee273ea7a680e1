#include "data/dbf_header_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/byte_order.h"
#include "data/errors.h"

namespace ptg::dbf {

void HeaderFile::failSys(MsgId what, int err) const { table_.fail(Message(what, {file_.string(), OsError{err}})); }

void HeaderFile::read() {
  const uint64_t size = fileSize();
  unsigned char start[kHeaderStart] = {};
  if (size >= kHeaderStart) table_.readAt(start, kHeaderStart, 0);
  Header h;
  try {
    std::string bytes(dbf::headerLength(start, size, file_.string()), '\0');
    table_.readAt(bytes.data(), bytes.size(), 0);
    h = parseHeader(std::move(bytes), size, file_.string());
  } catch (const TableError& e) {
    table_.fail(e.message());
  }
  requireRoom(h, h.count);
  h_ = std::move(h);
}

uint64_t HeaderFile::fileSize() const {
  file::Info info;
  if (const int err = file::info(fh_.fd(), &info); err != 0) failSys(MsgId::TableCannotRead, err);
  return info.size;
}

// The records that the header counts must all be in the file. A file
// shorter than that was cut short, or its header (count or record length)
// is damaged: reading it as a shorter table would lose records without a
// word. Bytes after the last record (the end-of-file marker, none, or
// more) are as dBase programs leave them. The size is taken after the
// count was read: a program appending meanwhile writes its record before
// the count, so the file can only have grown since.
void HeaderFile::requireRoom(const Header& h, uint32_t stated) const {
  const uint64_t room = h.roomForRecords(fileSize());
  if (stated <= room) return;
  const Message advice(MsgId::RepairAdvice, {});
  if (const uint32_t columns = h.columnsEnd(); columns != h.recordLength)
    table_.fail(
        Message(MsgId::TableDamagedCountColumns, {file_.string(), stated, h.recordLength, room, columns, advice}));
  table_.fail(Message(MsgId::TableDamagedCount, {file_.string(), stated, h.recordLength, room, advice}));
}
void HeaderFile::requireRoom(uint32_t stated) const { requireRoom(h_, stated); }

uint64_t HeaderFile::roomForRecords() const { return h_.roomForRecords(fileSize()); }

uint32_t HeaderFile::columnsEnd() const { return h_.columnsEnd(); }

uint32_t HeaderFile::storedCount() {
  unsigned char c[4];
  table_.readAt(c, 4, kCountBytes);
  return bytes::le32(c);
}

uint32_t HeaderFile::rereadCount(bool strict) {
  const uint32_t stated = storedCount();
  if (strict) {
    requireRoom(stated);
    return stated;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(stated, roomForRecords()));
}

void HeaderFile::writeCountAndDate(uint32_t count) {
  unsigned char h[7];
  todayBytes(h);
  bytes::put32(h + 3, count);
  table_.writeAt(h, 7, kDateBytes);
  std::memcpy(h_.bytes.data() + kDateBytes, h, 7);
}

void HeaderFile::writeDate() {
  unsigned char h[3];
  todayBytes(h);
  table_.writeAt(h, 3, kDateBytes);
  std::memcpy(h_.bytes.data() + kDateBytes, h, 3);
}

void HeaderFile::writeIndexFlag() {
  const char flag = 0x01;
  table_.writeAt(&flag, 1, kIndexFlagByte);
  h_.bytes[kIndexFlagByte] = flag;
}

void HeaderFile::prepareCountAndDate(uint32_t count, unsigned char out[7]) {
  todayBytes(out);
  bytes::put32(out + 3, count);
  std::memcpy(h_.bytes.data() + kDateBytes, out, 7);
}

void HeaderFile::noteCount(uint32_t count) {
  bytes::put32(reinterpret_cast<unsigned char*>(h_.bytes.data()) + kCountBytes, count);
}

}  // namespace ptg::dbf
