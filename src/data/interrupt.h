#pragma once
// A request to stop the export that runs, made from a signal handler (Ctrl-C,
// SIGTERM, SIGHUP on the command line). Making the request only stores the
// signal's number in a lock-free atomic, which a signal handler may do. The
// export looks at it for every invoice it copies, for every block of the
// document and just before the document takes the target's name, and then
// throws Interrupted: the normal unwinding removes the temporary document
// and leaves the work table whole (its records and index agree, the next
// refill empties it).

#include <stdexcept>
#include <string>

namespace ptg {

class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Async-signal-safe: records `signal` (the first request stays).
void requestInterrupt(int signal) noexcept;
// The signal of the pending request, 0 when there is none.
int interruptRequested() noexcept;
// Forgets the request (tests, and a program that goes on after one).
void clearInterrupt() noexcept;
// Throws Interrupted when a request is pending.
void throwIfInterrupted();

}  // namespace ptg
