#pragma once
// Child processes for the tests, on POSIX and Windows alike: another program
// (the export, the demo generator) run with its arguments and its output
// captured, or this test program run again in a child mode of its own ("a
// second program holds the lock"), talking to the test through its standard
// input and output.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ptg::test {

// How a child ended.
struct ExitStatus {
  bool exited = false;  // ended by itself (or by TerminateProcess on Windows)
  int code = -1;        // its exit code when it exited
  bool killed = false;  // killed by SIGKILL (POSIX), or ended by the core's kill at an armed fault (Windows)
};

// A child mode of the test program: called with the arguments after its name;
// its return value is the child's exit code.
using ChildMain = std::function<int(const std::vector<std::string>& args)>;

// Registers a child mode (at static initialisation, see PTG_CHILD_MODE).
bool registerChildMode(const std::string& name, ChildMain main);
// Runs the mode when the program was started as a child ("--ptgszlah-child
// NAME ARGS..."): *code gets its exit code. False for an ordinary start.
bool runChildMode(int argc, char** argv, int* code);

#define PTG_CHILD_MODE_CAT2(a, b) a##b
#define PTG_CHILD_MODE_CAT(a, b) PTG_CHILD_MODE_CAT2(a, b)
// PTG_CHILD_MODE(name) { ... return 0; } defines a child mode; `args` holds
// its arguments.
#define PTG_CHILD_MODE(name)                                                                              \
  static int PTG_CHILD_MODE_CAT(childMode_, name)(const std::vector<std::string>& args);                \
  [[maybe_unused]] static const bool PTG_CHILD_MODE_CAT(childModeRegistered_, name) =                  \
      ::ptg::test::registerChildMode(#name, PTG_CHILD_MODE_CAT(childMode_, name));                       \
  static int PTG_CHILD_MODE_CAT(childMode_, name)([[maybe_unused]] const std::vector<std::string>& args)

// A running child with pipes to its standard input and from its standard
// output (its standard error goes where the test's goes).
class Child;
struct ExitStatus;
ExitStatus runProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
                      std::string* err, const std::map<std::string, std::string>& env);

class Child {
 public:
  // Starts `program` with `args` (no shell); `env` is added to the
  // environment the child inherits.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env = {});
  // Starts this test program in the child mode `mode`.
  static Child self(const std::string& mode, const std::vector<std::string>& args = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();  // closes its input and waits for it

  bool started() const;
  // The next line the child writes ("" at its end), without the line end.
  std::string readLine();
  // Everything it writes until its end.
  std::string readAll();
  // Closes the child's standard input: a child mode that waits for it ends.
  void closeInput();
  ExitStatus wait();

  struct Impl;
  explicit Child(Impl* d) : d_(d) {}

 private:
  friend ExitStatus runProgram(const std::string&, const std::vector<std::string>&, std::string*, std::string*,
                               const std::map<std::string, std::string>&);
  Impl* d_ = nullptr;
};

// Runs a program to its end: its standard output into *out, its standard
// error into *err (when err is null it goes where the test's goes), and
// returns how it ended.
inline ExitStatus runProgram(const std::string& program, const std::vector<std::string>& args,
                             std::string* out = nullptr, std::string* err = nullptr) {
  return runProgram(program, args, out, err, {});
}

// This test program's own path.
std::string selfPath();

}  // namespace ptg::test
