#pragma once
// A dBase table's header, parsed from its bytes and built for a new table,
// without touching a file: dBase III and IV/V headers (32-byte column
// descriptors) and level 7 headers (48-byte descriptors).

#include <cstdint>
#include <string>
#include <vector>

#include "data/field_def.h"

namespace ptg::dbf {

// Bytes of the header's fixed start, which say how long the whole header is.
inline constexpr uint32_t kHeaderStart = 32;
// Header bytes: version, last-update date (years since 1900, month, day),
// record count, header length, record length, index flag, language driver.
inline constexpr uint32_t kVersionByte = 0;
inline constexpr uint32_t kDateBytes = 1;
inline constexpr uint32_t kCountBytes = 4;
inline constexpr uint32_t kHeaderLengthBytes = 8;
inline constexpr uint32_t kRecordLengthBytes = 10;
inline constexpr uint32_t kEncryptedByte = 15;
inline constexpr uint32_t kIndexFlagByte = 28;
inline constexpr uint32_t kLanguageDriverByte = 29;
// The language driver of code page 852 (Hungarian).
inline constexpr unsigned char kDriverHungarian852 = 0x22;

struct Header {
  std::string bytes;  // the whole header as read
  unsigned char version = 0;
  uint32_t count = 0;  // records as the header counts them
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  std::vector<FieldDef> fields;

  // The bytes of a record that its columns take, the deletion flag included.
  uint32_t columnsEnd() const;
  // Whole records that a file of this size has room for after the header.
  uint64_t roomForRecords(uint64_t fileSize) const;
  bool indexFlagged() const;
};

// From the header's first kHeaderStart bytes of a file of `fileSize` bytes:
// the length of the whole header. Throws TableError, naming `name`, when
// the file is no dBase table this layer reads (too short, unknown version,
// encrypted, a damaged header).
uint32_t headerLength(const unsigned char* start, uint64_t fileSize, const std::string& name);
// Parses the whole header (headerLength(...) bytes). Throws TableError as
// headerLength does, and for columns that do not fit the records. The count
// is taken as stated; whether the file holds that many records is the
// caller's to check (roomForRecords).
Header parseHeader(std::string bytes, uint64_t fileSize, const std::string& name);

// Today as dBase headers store dates: years since 1900, month, day.
void todayBytes(unsigned char out[3]);

// The bytes of a new, empty dBase IV table (version 0x03, language driver
// code page 852) with these columns and `date` as its last update: the
// header and the end-of-file mark. Throws TableError naming `name` for
// columns dBase cannot hold.
std::string newTable(const std::vector<FieldDef>& fields, const unsigned char date[3], const std::string& name);

}  // namespace ptg::dbf
