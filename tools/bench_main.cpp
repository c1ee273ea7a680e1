// ptgszlah-bench: the export's speed and memory on large demo databases.
//
// For each size it writes (once, kept under --work) a demo database with that
// many invoices over three years in mszkifej.dbf, a tenth as many in
// mszkifej_valuta.dbf and 20,000 customers, then runs the command-line export
// of one whole year with "Nem érdekes" as a child process, several times,
// and reports wall time, invoices per second and the child's peak memory
// (refill of the work table on disk included).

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
#include <string>
#include <vector>

#include "data/date.h"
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
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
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
    } else {
      std::cout << "Usage: ptgszlah-bench [--work DIR] [--sizes 100000,1000000] [--repeat 3]\n";
      return a == "--help" ? 0 : 2;
    }
  }
  const fs::path exportTool = fs::canonical("/proc/self/exe").parent_path() / "ptgszlah-export";

  int y, m, d;
  ptg::Date::today().toYmd(y, m, d);
  const std::string year = std::to_string(y - 1);  // the middle one of the three years

  std::printf("%12s %10s %10s %14s %12s %12s\n", "invoices", "in year", "best s", "invoices/s", "peak MiB",
              "us/invoice");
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
    std::vector<std::string> args = {exportTool.string(), "--db",  db.string(),   "--from",
                                     year + ".01.01",     "--to",  year + ".12.31", "--payment",
                                     "Nem érdekes",       "--folder", out.string() + "/"};
    double best = 1e9;
    long peak = 0;
    for (int r = 0; r < repeat; ++r) {
      RunResult res = runChild(args);
      if (res.status != 0) {
        std::fprintf(stderr, "the export failed with status %d\n", res.status);
        return 1;
      }
      best = std::min(best, res.seconds);
      peak = std::max(peak, res.peakKiB);
    }
    const size_t rows = countRows(out / "ptgszlah.xml");
    const double total = n + n / 10.0;
    std::printf("%12d %10zu %10.3f %14.0f %12.1f %12.3f\n", n, rows, best, total / best, peak / 1024.0,
                best * 1e6 / total);
  }
  std::printf("(invoices: records of both source tables read; in year: invoice rows in the document)\n");
  return 0;
}
