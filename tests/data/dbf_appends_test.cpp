// The appends of a table held exclusively: numbered on from the table's
// count, handed over in blocks, and written records first, then the deletion
// flag over the old end-of-file marker, then the count, so that a failure
// leaves the table as its readers took it before.

#include "data/dbf_appends.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "data/file_io.h"
#include "test_support.h"

namespace ptg {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr size_t kHeader = 32;
constexpr size_t kRecord = 4;

// A header of 32 bytes whose count bytes hold `count`, `count` records, the marker.
std::string table(uint32_t count) {
  std::string b(kHeader, 'h');
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(1 + 3 + i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
  for (uint32_t r = 1; r <= count; ++r) b += " r" + std::to_string(r) + ";";
  return b + '\x1A';
}

std::string headerBytes(uint32_t count) {
  std::string h = "\x7A\x0C\x0C";
  for (int i = 0; i < 4; ++i) h += static_cast<char>((count >> (8 * i)) & 0xFF);
  return h;
}

TEST(AppendQueue, RecordsNumberedOnFromTheCountAndWrittenBehindTheOldMarker) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  writeFile(file, table(2));
  file::Handle fh(fileio::openFile(file, O_RDWR));
  ASSERT_TRUE(fh.valid());

  AppendQueue q;
  EXPECT_EQ(q.add(" r3;", 3), 3u);
  EXPECT_EQ(q.add(" r4;", 99), 4u) << "the first record's number counts";
  EXPECT_EQ(q.count(), 2u);
  EXPECT_EQ(q.first(), 3u);
  EXPECT_FALSE(q.full());
  EXPECT_EQ(readFile(file), table(2)) << "nothing is written while records are gathered";

  const std::string h = headerBytes(4);
  ASSERT_EQ(q.handOver(fh.fd(), static_cast<file::Offset>(kHeader + 2 * kRecord),
                       reinterpret_cast<const unsigned char*>(h.data())),
            0);
  EXPECT_EQ(q.count(), 0u);
  ASSERT_EQ(q.wait(), 0);
  std::string expected = table(4);
  expected.replace(1, 7, h);
  EXPECT_EQ(readFile(file), expected);

  // Gathered past the buffer: ready to be handed over.
  AppendQueue big;
  const std::string rec(1000, 'x');
  while (!big.full()) big.add(rec, 1);
  EXPECT_EQ(big.count(), (AppendQueue::kBuffer + rec.size() - 1) / rec.size());
  big.clear();
  EXPECT_EQ(big.count(), 0u);
  EXPECT_EQ(big.add(rec, 7), 7u);
}

TEST(AppendQueue, AFailedWriteOfTheRecordsWritesNeitherTheFlagNorTheCount) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  writeFile(file, table(2));
  file::Handle fh(fileio::openFile(file, O_RDWR));
  ASSERT_TRUE(fh.valid());
  AppendQueue q;
  q.add(" r3;", 3);
  const std::string h = headerBytes(3);
  int err = 0;
  {
    // The first write (the records) fails once; the writes after it would go in.
    fileio::ScopedFault fault({1, fileio::kWrite, ENOSPC, false, false});
    err = q.handOver(fh.fd(), static_cast<file::Offset>(kHeader + 2 * kRecord),
                     reinterpret_cast<const unsigned char*>(h.data()));
    if (err == 0) err = q.wait();
  }
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(readFile(file), table(2)) << "the old marker still ends the table and the count is the old one";
  EXPECT_EQ(q.wait(), 0) << "the failure is reported once; the writing thread is gone";
}

}  // namespace
}  // namespace ptg
