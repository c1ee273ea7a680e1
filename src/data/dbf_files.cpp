// The files of a table as a whole: a new table made (written whole under a
// name of its own, then put in place), and a table's file found in its
// folder whatever the letter case of its name. Declared in dbf.h.

#include <cerrno>
#include <cstring>

#include "data/byte_order.h"
#include "data/dbf.h"
#include "data/dbf_header.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "data/file_io.h"

namespace ptg {

namespace fs = std::filesystem;

using bytes::equalsIgnoreCase;
using dbf::todayBytes;

void createTable(const fs::path& file, const std::vector<FieldDef>& fields) {
  unsigned char today[3];
  todayBytes(today);
  const std::string h = dbf::newTable(fields, today, file.string());
  // The table is written whole under a name of its own beside the target and
  // then linked to the target's name, which must not exist yet: a crash
  // leaves no table or a whole one (at worst a stray temporary file), never
  // an empty or half-written table that no later run could open. A file
  // system without hard links gets the table renamed into place instead.
  const auto fail = [&](int err) -> void {
    throw TableError(Message(MsgId::TableCannotCreate, {file.string(), OsError{err}}));
  };
  std::error_code ec;
  if (fs::exists(file, ec)) fail(EEXIST);
  fs::path tempName(".");
  tempName += file.filename();
  tempName += ".new-XXXXXX";
  fs::path temp = file.parent_path() / tempName;
  file::Handle out(fileio::makeTemp(temp));
  if (!out.valid()) fail(errno);
  const auto abandon = [&](int err) -> void {
    out.close(false);
    fileio::unlinkFile(temp);
    fail(err);
  };
  if (fileio::changeMode(out.fd(), 0644) != 0) abandon(errno);
  if (const int err = file::writeAll(out.fd(), h.data(), h.size()); err != 0) abandon(err);
  if (const int err = out.close(true); err != 0) abandon(err);
  if (fileio::linkFile(temp, file) == 0) {
    fileio::unlinkFile(temp);
    return;
  }
  const int err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) abandon(err);
  if (fs::exists(file, ec)) abandon(EEXIST);
  if (fileio::renameFile(temp, file) != 0) abandon(errno);
}

fs::path findTableFile(const fs::path& folder, std::string_view name) {
  fs::path exact = folder / fileio::pathFromUtf8(name);
  std::error_code ec;
  // A file system that ignores letter case (Windows) finds the exact name
  // for any case: the name is then taken as the folder spells it.
  if (fs::exists(exact, ec) && fileio::caseSensitiveNames()) return exact;
  fs::path other;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = fileio::utf8(e.path().filename());
    if (n == name) return e.path();
    if (other.empty() && equalsIgnoreCase(n, name)) other = e.path();
  }
  return other.empty() ? exact : other;
}

}  // namespace ptg
