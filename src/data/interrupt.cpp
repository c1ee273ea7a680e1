/*
 * Keeps at most one pending interrupt in a process-wide atomic: requestInterrupt sets it only
 * while none is pending, throwIfInterrupted turns a pending one into Interrupted, and
 * clearInterrupt resets it to zero.
 */
#include "data/interrupt.h"

#include <signal.h>

#include <atomic>

namespace ptg {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may store only into a lock-free atomic");

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    // Any signal not named above is shown by its number alone.
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace

Interrupted::Interrupted(int signal)
    : std::runtime_error("The export was interrupted by " + signalName(signal) +
                         ". No document was written and an earlier document stays as it was"),
      signal_(signal) {}

void requestInterrupt(int signal) noexcept {
  int none = 0;
  // Stores only while the value is still 0, so SIGINT followed by SIGTERM leaves SIGINT recorded.
  g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

int interruptRequested() noexcept { return g_signal.load(std::memory_order_relaxed); }

void clearInterrupt() noexcept { g_signal.store(0, std::memory_order_relaxed); }

void throwIfInterrupted() {
  if (const int s = g_signal.load(std::memory_order_relaxed); s != 0) throw Interrupted(s);
}

}  // namespace ptg
