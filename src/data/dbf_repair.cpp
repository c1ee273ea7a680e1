#include "data/dbf_repair.h"

#include "data/file_io.h"

namespace ptg {

void WriteRepair::cutTail(uint32_t count) noexcept {
  const file::Offset end = head_.recordOffset(count + 1);
  const char eofMark = '\x1A';
  if (fileio::writeAt(fh_.fd(), &eofMark, 1, end) == 1) fileio::truncateFile(fh_.fd(), end + 1);
}

void WriteRepair::restoreAfterFailedWrite() noexcept {
  if (opt_.mode != OpenMode::Exclusive || running_ || !fh_.valid()) return;
  running_ = true;
  bool reset = false;
  try {
    table_.dropUnwritten();  // after the failure it wrote nothing more
    const uint32_t stated = head_.storedCount();
    const uint32_t count = head_.rereadCount(false);
    table_.setCount(count);
    if (count != stated) head_.writeCountAndDate(count);
    head_.noteCount(count);
    cutTail(count);
    table_.forgetReads();
    reset = true;
    table_.rebuildIndex();
  } catch (...) {
    // The error that brought us here is the one reported.
  }
  // The cursor stands on the first record of the table as it now is.
  if (reset) {
    try {
      table_.standOnFirst();
    } catch (...) {
    }
  }
  running_ = false;
}

}  // namespace ptg
