/*
 * Starts child processes with pipes on their standard input and output, on Windows and POSIX
 * alike, and lets this test program run itself again in a registered child mode. Child::Impl holds
 * the platform handles plus a pending buffer: readLine fills it and readAll drains it first, so
 * the two calls can be mixed. wait closes the child's input, reaps the child, closes its output
 * and caches the ExitStatus, so later calls and the destructor get the same result. runProgram
 * builds a Child straight from start, optionally with a standard error pipe that it reads on a
 * second thread while it drains standard output.
 */
#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// The parent's environment, which start copies on POSIX to build the child's environment.
extern char** environ;
#endif

namespace ptg::test {

namespace {

// Registry of child modes by name. A function-local static is built on first use, so registrations
// made during static initialisation of other translation units find it ready, whatever order they
// run in.
std::map<std::string, ChildMain>& modes() {
  static std::map<std::string, ChildMain> m;
  return m;
}

constexpr const char* kChildFlag = "--ptgszlah-child";

}  // namespace

// A later registration under the same name replaces the earlier one. The constant true lets the
// registration initialise a static bool.
bool registerChildMode(const std::string& name, ChildMain main) {
  modes()[name] = std::move(main);
  return true;
}

bool runChildMode(int argc, char** argv, int* code) {
  // A child command line is program, flag, mode name, then the mode's arguments, as Child::self
  // builds it; anything else is an ordinary start.
  if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0) return false;
  const auto it = modes().find(argv[2]);
  if (it == modes().end()) {
    // An unknown mode still counts as a child start, so the caller ends with the code set here
    // instead of running the tests.
    std::fprintf(stderr, "no child mode %s\n", argv[2]);
    *code = 125;
    return true;
  }
  // Keeps everything after the mode name: argv {prog, flag, lock, a, b} gives args {a, b}.
  std::vector<std::string> args(argv + 3, argv + argc);
  *code = it->second(args);
  // Flushes buffered standard output, so everything the mode wrote is in the pipe before the
  // caller acts on the exit code.
  std::fflush(stdout);
  return true;
}

// Runs this same executable, found by selfPath, with the child flag and mode name in front, so
// that runChildMode in the child dispatches to the mode.
Child Child::self(const std::string& mode, const std::vector<std::string>& args) {
  std::vector<std::string> all{kChildFlag, mode};
  all.insert(all.end(), args.begin(), args.end());
  return Child(selfPath(), all);
}

#ifdef _WIN32

namespace {

// Converts in two calls: the first, with no buffer, returns the needed length and the second fills
// the string. Empty input returns at once without calling the converter.
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The reverse of wide, with the same size query followed by the fill.
std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// One argument as the C runtime of the child splits its command line.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  // An argument with no blank, tab, newline, vertical tab or quote passes unchanged. An empty
  // argument is quoted so that it still arrives as an argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// Reads until ReadFile fails or returns zero bytes, which on a pipe happens once every write end
// is closed. With a null target the bytes are discarded.
void readAllFrom(HANDLE h, std::string* into) {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
    if (into) into->append(buf, n);
}

}  // namespace

// A handle is null once it is closed or when it was never opened. pending holds bytes read past
// the last line readLine returned, and status is valid once waited is set.
struct Child::Impl {
  HANDLE process = nullptr;
  HANDLE in = nullptr;   // our end of its standard input
  HANDLE out = nullptr;  // our end of its standard output
  HANDLE err = nullptr;  // our end of its standard error, when captured
  std::string pending;
  bool waited = false;
  ExitStatus status;
};

namespace {

// Throws when a pipe cannot be made. A failed CreateProcessW instead returns an Impl whose process
// is null, which started reports.
Child::Impl* start(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, bool captureErr) {
  // Pipes are created inheritable so the child's ends can be handed over. The parent's ends are
  // then made non-inheritable, so the child holds no write end of its own input and closeInput can
  // give it end of file.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &sa, 0) || !CreatePipe(&outRead, &outWrite, &sa, 0))
    throw std::runtime_error("CreatePipe failed");
  if (captureErr && !CreatePipe(&errRead, &errWrite, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  if (errRead) SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring line;
  appendQuoted(line, wide(program));
  for (const std::string& a : args) {
    line += L' ';
    appendQuoted(line, wide(a));
  }
  // An empty block lets the child inherit this process's environment unchanged. Otherwise the
  // current variables are copied, overridden by env, and written as NAME=value strings, each ended
  // by a NUL, with one more NUL at the end; the map keeps the names sorted.
  std::wstring block;
  if (!env.empty()) {
    std::map<std::wstring, std::wstring> vars;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
      for (const wchar_t* p = strings; *p; p += std::wcslen(p) + 1) {
        std::wstring v(p);
        // Searching from index 1 keeps a name that starts with '=' whole instead of splitting it
        // at its first character.
        const size_t eq = v.find(L'=', 1);
        if (eq != std::wstring::npos) vars[v.substr(0, eq)] = v.substr(eq + 1);
      }
      FreeEnvironmentStringsW(strings);
    }
    for (const auto& [k, v] : env) vars[wide(k)] = wide(v);
    for (const auto& [k, v] : vars) {
      block += k + L"=" + v;
      block += L'\0';
    }
    block += L'\0';
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = captureErr ? errWrite : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // Handle inheritance must be on for the pipe ends to reach the child, and the wide block needs
  // CREATE_UNICODE_ENVIRONMENT. The command line goes in as a writable buffer because
  // CreateProcessW may modify it.
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 block.empty() ? nullptr : block.data(), nullptr, &si, &pi);
  // The child's ends are closed whether or not the start worked. Once the child exits, no write
  // end of its output pipe remains open, so reads see end of file instead of blocking.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (errWrite) CloseHandle(errWrite);
  auto* d = new Child::Impl;
  d->in = inWrite;
  d->out = outRead;
  d->err = errRead;
  if (ok) {
    CloseHandle(pi.hThread);
    d->process = pi.hProcess;
  }
  return d;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env)
    : d_(start(program, args, env, false)) {}

bool Child::started() const { return d_ && d_->process; }

// Returns the text up to the next newline, dropping a carriage return before it. At end of output
// or on a read error it returns whatever remains, so an unfinished last line still comes back, and
// "" follows after that.
std::string Child::readLine() {
  for (;;) {
    if (const size_t nl = d_->pending.find('\n'); nl != std::string::npos) {
      std::string line = d_->pending.substr(0, nl);
      d_->pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char buf[256];
    DWORD n = 0;
    if (!d_->out || !ReadFile(d_->out, buf, sizeof buf, &n, nullptr) || n == 0) {
      std::string rest;
      rest.swap(d_->pending);
      return rest;
    }
    d_->pending.append(buf, n);
  }
}

// Starts from pending so bytes that readLine already read are not lost.
std::string Child::readAll() {
  std::string all;
  all.swap(d_->pending);
  if (d_->out) readAllFrom(d_->out, &all);
  return all;
}

void Child::closeInput() {
  if (d_ && d_->in) {
    CloseHandle(d_->in);
    d_->in = nullptr;
  }
}

// Closing the input first lets a child that reads until end of file finish; without it the wait
// could block forever. Later calls return the cached status.
ExitStatus Child::wait() {
  if (!d_) return {};
  if (d_->waited) return d_->status;
  closeInput();
  if (d_->process) {
    WaitForSingleObject(d_->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(d_->process, &code);
    CloseHandle(d_->process);
    d_->process = nullptr;
    d_->status.exited = true;
    d_->status.code = static_cast<int>(code);
    d_->status.killed = code == 9;  // the core ends itself with 9 at an armed crash
  }
  if (d_->out) {
    CloseHandle(d_->out);
    d_->out = nullptr;
  }
  d_->waited = true;
  return d_->status;
}

// A moved-from Child has a null d_, so its destructor does nothing.
Child::~Child() {
  if (!d_) return;
  wait();
  if (d_->err) CloseHandle(d_->err);
  delete d_;
}

// Uses the explicit Impl constructor so the stderr pipe is created only when err is wanted.
// Standard error is read on its own thread while this thread drains standard output, so neither
// pipe fills up and stalls the child.
ExitStatus runProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
                      std::string* err, const std::map<std::string, std::string>& env) {
  Child child(start(program, args, env, err != nullptr));
  HANDLE errHandle = child.d_->err;
  std::string errText;
  std::thread errReader;
  if (errHandle) errReader = std::thread([&] { readAllFrom(errHandle, &errText); });
  std::string all = child.readAll();
  const ExitStatus status = child.wait();
  // Joined after wait: by then the child has ended and its stderr write end is gone, so the reader
  // has reached end of file.
  if (errReader.joinable()) errReader.join();
  if (out) *out = all;
  if (err) *err = errText;
  return status;
}

// The buffer holds the longest path the wide API allows. The returned count excludes the
// terminating NUL and sets the string's size.
std::string selfPath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return narrow(path);
}

#else  // POSIX

// Descriptors are -1 when closed or never opened, and pid is -1 when spawning failed.
struct Child::Impl {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string pending;
  bool waited = false;
  ExitStatus status;
};

namespace {

// errFd becomes the child's standard error when it is not negative; otherwise the child shares
// this process's standard error.
Child::Impl* start(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, int errFd) {
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of any child. The dup2 file actions give the child
  // fresh descriptors 0 and 1 without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Inherited variables whose names appear in env are dropped and env's pairs appended: PATH=/bin
  // with env {LANG: C} keeps PATH and adds LANG=C. envp points into envStrings, which must outlive
  // posix_spawn.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    const std::string name = v.substr(0, v.find('='));
    if (!env.count(name)) envStrings.push_back(v);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  auto* d = new Child::Impl;
  // posix_spawn does no PATH search, so program must be a path. On failure pid is reset so that
  // started reports false.
  if (posix_spawn(&d->pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) d->pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  d->in = in[1];
  d->out = out[0];
  return d;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env)
    : d_(start(program, args, env, -1)) {}

bool Child::started() const { return d_ && d_->pid > 0; }

// Unlike the Windows form, this keeps a carriage return before the newline. A read interrupted by
// a signal is retried.
std::string Child::readLine() {
  for (;;) {
    if (const size_t nl = d_->pending.find('\n'); nl != std::string::npos) {
      std::string line = d_->pending.substr(0, nl);
      d_->pending.erase(0, nl + 1);
      return line;
    }
    char buf[256];
    const ssize_t n = d_->out >= 0 ? ::read(d_->out, buf, sizeof buf) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string rest;
      rest.swap(d_->pending);
      return rest;
    }
    d_->pending.append(buf, static_cast<size_t>(n));
  }
}

std::string Child::readAll() {
  std::string all;
  all.swap(d_->pending);
  char buf[4096];
  for (;;) {
    const ssize_t n = d_->out >= 0 ? ::read(d_->out, buf, sizeof buf) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

void Child::closeInput() {
  if (d_ && d_->in >= 0) {
    ::close(d_->in);
    d_->in = -1;
  }
}

// A child ended by a signal gets exited false and code -1, and killed is set only for SIGKILL.
// waitpid is retried when a signal interrupts it.
ExitStatus Child::wait() {
  if (!d_) return {};
  if (d_->waited) return d_->status;
  closeInput();
  if (d_->pid > 0) {
    int status = 0;
    while (::waitpid(d_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    d_->status.exited = WIFEXITED(status);
    d_->status.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    d_->status.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  if (d_->out >= 0) {
    ::close(d_->out);
    d_->out = -1;
  }
  d_->waited = true;
  return d_->status;
}

Child::~Child() {
  if (!d_) return;
  wait();
  delete d_;
}

// The stderr pipe is made before the child so its write end can be duplicated into it. The parent
// closes its own copy of that end right after spawning; otherwise the reader thread would never
// see end of file.
ExitStatus runProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
                      std::string* err, const std::map<std::string, std::string>& env) {
  int errPipe[2] = {-1, -1};
  if (err && ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string errText;
  std::thread errReader;
  Child child(start(program, args, env, err ? errPipe[1] : -1));
  if (err) {
    ::close(errPipe[1]);
    // Keeps reading while data arrives or a read is interrupted, stops at end of file or any other
    // error, then closes the read end.
    errReader = std::thread([&] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(errPipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) errText.append(buf, static_cast<size_t>(n));
      ::close(errPipe[0]);
    });
  }
  std::string all = child.readAll();
  const ExitStatus status = child.wait();
  if (errReader.joinable()) errReader.join();
  if (out) *out = all;
  if (err) *err = errText;
  return status;
}

// Reads the Linux /proc link of the running executable. readlink writes no terminating NUL, so the
// returned count sets the string's size, and a failure gives an empty path.
std::string selfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

#endif

// Takes the Impl and leaves other with none, so only this object waits for the child.
Child::Child(Child&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }

}  // namespace ptg::test
