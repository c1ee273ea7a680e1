#pragma once
// Small helpers shared by the core tests.

#include <filesystem>
#include <string>
#include <vector>

namespace ptg::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Runs a shell command; returns its exit status and puts its standard output
// into *out when given.
int run(const std::string& command, std::string* out = nullptr);

// The path of a committed fixture file under tests/fixtures.
std::filesystem::path fixture(const std::string& name);

// Debian's system Python (the one that has python3-dbf and python3-dbfread),
// not a pyenv python3 that may come first on PATH.
std::string systemPython();

}  // namespace ptg::test
