// ptgszlah-bench: the export's speed and memory on large demo databases.
//
// For each size it writes (once, kept under --work) a demo database with that
// many invoices over three years in mszkifej.dbf, a tenth as many in
// mszkifej_valuta.dbf and 20,000 customers. It then measures, in the same
// run, the native read floor (a loop that only reads mszkifej.dbf in large
// blocks and parses every column of every record) and the command-line
// export of one whole year with "Nem érdekes" and with "Készpénz" as a child
// process, several times each, and reports the best wall time, the export's
// time as a multiple of the floor, invoices per second and the child's peak
// memory (refill of the work table on disk included). --compare runs a
// second export program (another build) alternately with the first, so that
// two builds are measured side by side under the same conditions.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/date.h"
#include "data/decimal.h"
#include "demodb.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

RunResult runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", 0);
    // The path line and the summary's warnings are not the benchmark's output.
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult r;
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKiB = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The native read floor: reads the table in blocks of 1 MiB and parses every
// column of every live record (numbers and dates as the export parses them,
// texts up to their trailing blanks). Returns the seconds taken; *check gets
// a sum over the parsed values, so that nothing is optimised away.
double readFloor(const fs::path& table, uint64_t* check) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + table.string());
  auto readAt = [fd, &table](char* p, size_t n, off_t off) {
    while (n > 0) {
      const ssize_t r = ::pread(fd, p, n, off);
      if (r <= 0) throw std::runtime_error("cannot read " + table.string());
      p += r;
      n -= static_cast<size_t>(r);
      off += r;
    }
  };
  unsigned char h[32];
  readAt(reinterpret_cast<char*>(h), 32, 0);
  const uint32_t count = h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint32_t>(h[7]) << 24);
  const size_t hdrLen = h[8] | (h[9] << 8), recLen = h[10] | (h[11] << 8);
  std::string header(hdrLen, '\0');
  readAt(header.data(), hdrLen, 0);
  struct Column {
    char type;
    size_t offset, length;
  };
  std::vector<Column> columns;
  for (size_t p = 32, offset = 1; p + 32 <= hdrLen && header[p] != 0x0D; p += 32) {
    const size_t length = static_cast<unsigned char>(header[p + 16]);
    columns.push_back({header[p + 11], offset, length});
    offset += length;
  }
  uint64_t sum = 0;
  const size_t perBlock = std::max<size_t>(1, (1 << 20) / recLen);
  std::string block(perBlock * recLen, '\0');
  for (uint32_t r = 0; r < count; r += static_cast<uint32_t>(perBlock)) {
    const size_t n = std::min<size_t>(perBlock, count - r);
    readAt(block.data(), n * recLen, static_cast<off_t>(hdrLen + static_cast<uint64_t>(r) * recLen));
    for (size_t i = 0; i < n; ++i) {
      const char* rec = block.data() + i * recLen;
      if (rec[0] == '*') continue;
      for (const Column& c : columns) {
        const std::string_view v(rec + c.offset, c.length);
        if (c.type == 'N' || c.type == 'F') {
          if (auto d = ptg::Decimal::parse(v)) sum += static_cast<uint64_t>(d->units());
        } else if (c.type == 'D') {
          if (auto d = ptg::parseDbfDate(v)) sum += static_cast<uint64_t>(d->serial());
        } else {
          sum += v.find_last_not_of(' ') + 1;
        }
      }
    }
  }
  ::close(fd);
  *check = sum;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t countRows(const fs::path& xml) {
  std::ifstream in(xml, std::ios::binary);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line))
    if (line.size() > 26 && line.compare(line.size() - 8, 8, "</mezo>\r") == 0 &&
        line.find("GA\">") != std::string::npos)
      ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = "/tmp/ptgszlah-bench";
  std::vector<int> sizes = {100000, 1000000};
  int repeat = 3;
  fs::path exportTool = fs::canonical("/proc/self/exe").parent_path() / "ptgszlah-export";
  fs::path compareTool;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::string s = argv[++i];
      for (size_t p = 0; p <= s.size();) {
        size_t q = s.find(',', p);
        if (q == std::string::npos) q = s.size();
        sizes.push_back(std::atoi(s.substr(p, q - p).c_str()));
        p = q + 1;
      }
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--export" && i + 1 < argc) {
      exportTool = fs::absolute(argv[++i]);
    } else if (a == "--compare" && i + 1 < argc) {
      compareTool = fs::absolute(argv[++i]);
    } else {
      std::cout << "Usage: ptgszlah-bench [--work DIR] [--sizes 100000,1000000] [--repeat 3]\n"
                   "                      [--export PROGRAM] [--compare PROGRAM]\n"
                   "  --export   the ptgszlah-export to measure (default: the one beside this program)\n"
                   "  --compare  another build's ptgszlah-export, run alternately with the first\n";
      return a == "--help" ? 0 : 2;
    }
  }
  struct Tool {
    std::string label;
    fs::path program;
  };
  std::vector<Tool> tools = {{compareTool.empty() ? "export" : "export", exportTool}};
  if (!compareTool.empty()) {
    tools[0].label = "A";
    tools.push_back({"B", compareTool});
    std::printf("A: %s\nB: %s\n", exportTool.c_str(), compareTool.c_str());
  }

  int y, m, d;
  ptg::Date::today().toYmd(y, m, d);
  const std::string year = std::to_string(y - 1);  // the middle one of the three years

  std::printf("%10s %-12s %-6s %9s %8s %8s %7s %11s %9s\n", "invoices", "payment", "build", "in year", "best s",
              "floor s", "floor x", "invoices/s", "peak MiB");
  for (int n : sizes) {
    const fs::path db = work / ("db-" + std::to_string(n));
    const fs::path marker = db / ".complete";
    if (!fs::exists(marker)) {
      fs::remove_all(db);
      fs::create_directories(db);
      ptg::demo::Options o;
      o.invoices = n;
      o.valutaInvoices = n / 10;
      o.customers = 20000;
      o.year = y;
      o.years = 3;
      o.seed = 7;
      std::fprintf(stderr, "writing a demo database of %d invoices in %s ...\n", n, db.c_str());
      ptg::demo::generate(db, o);
      std::ofstream(marker) << "ok\n";
    }
    const fs::path out = work / ("out-" + std::to_string(n));
    fs::create_directories(out);
    for (const char* payment : {"Nem érdekes", "Készpénz"}) {
      std::vector<double> best(tools.size(), 1e9);
      std::vector<long> peak(tools.size(), 0);
      double floor = 1e9;
      uint64_t check = 0;
      for (int r = 0; r < repeat; ++r) {
        // The floor and the exports take turns, so that all see the same machine.
        floor = std::min(floor, readFloor(db / "mszkifej.dbf", &check));
        for (size_t t = 0; t < tools.size(); ++t) {
          const std::vector<std::string> args = {tools[t].program.string(), "--db", db.string(), "--from",
                                                 year + ".01.01", "--to", year + ".12.31", "--payment", payment,
                                                 "--folder", out.string() + "/"};
          RunResult res = runChild(args);
          if (res.status != 0) {
            std::fprintf(stderr, "%s failed with status %d\n", tools[t].program.c_str(), res.status);
            return 1;
          }
          best[t] = std::min(best[t], res.seconds);
          peak[t] = std::max(peak[t], res.peakKiB);
        }
      }
      const size_t rows = countRows(out / "ptgszlah.xml");
      const double total = n + n / 10.0;
      for (size_t t = 0; t < tools.size(); ++t)
        std::printf("%10d %-12s %-6s %9zu %8.3f %8.3f %7.2f %11.0f %9.1f\n", n,
                    std::string(payment) == "Nem érdekes" ? "Nem_erdekes" : "Keszpenz", tools[t].label.c_str(), rows,
                    best[t], floor, best[t] / floor, total / best[t], peak[t] / 1024.0);
      if (check == 0) std::printf("(the floor read nothing)\n");
    }
  }
  std::printf("(invoices: live records of mszkifej.dbf; in year: invoice rows in the document; floor: reading and\n"
              " parsing mszkifej.dbf alone; floor x: the export's best time over the floor's; invoices/s counts\n"
              " the records of both source tables)\n");
  return 0;
}
