// Linked into every Windows program of ptgszlah: the console shows the
// UTF-8 that the programs write (the manifest makes their narrow texts
// UTF-8; the console's own code page is the OEM one, 852 in Hungary).
#ifdef _WIN32
#include <windows.h>

namespace {
struct ConsoleUtf8 {
  ConsoleUtf8() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
  }
} g_consoleUtf8;
}  // namespace
#endif
