// ptgszlah-busy-bench: what the busy window costs. Runs the export dialog's
// export (the real dialog, its button pressed, the busy window following the
// run) and the command-line export on the same database, taking turns, and
// prints the best wall time of each and their ratio. Not part of the test
// run; run it offscreen:
//
//   QT_QPA_PLATFORM=offscreen build/tools/ptgszlah-busy-bench --db /tmp/ptgszlah-bench/db-1000000
//
// The dialog is made anew for every run (as the user opens it anew); its
// making is not timed, pressing its button is, up to the completion
// message. The command-line export is timed as a whole process.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/date.h"
#include "export/nav_export.h"
#include "ui/DateEdit.h"
#include "ui/MsgBox.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui/Uosszesito.h"

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The command-line export as a child process, its output discarded; the
// wall time, or -1 when it failed.
double runCommandLine(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // the child must not write what the parent buffered
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// The dialog's export: a new dialog on the database, the period, payment
// method and target set, the button pressed. The wall time of the press, or
// -1 when the export did not report its completion.
double runDialog(const fs::path& db, const ptg::Date& from, const ptg::Date& to, const QString& payment,
                 const QString& folder) {
  ptg::ui::Tfnav_ptgszlah_export d(db);
  d.show();
  QApplication::processEvents();
  d.edk_datum->setDate(from);
  d.edv_datum->setDate(to);
  d.fizmod->setCurrentText(payment);
  d.ed_export_helye->setText(folder);
  d.Ed_xls_helye->setText(QStringLiteral("ptgszlah.xml"));
  ptg::ui::MsgBox::takeShown();
  const auto start = std::chrono::steady_clock::now();
  d.Btn_datum->click();
  // The export runs on a thread of its own; the windows' thread handles its
  // news in the event loop, as in the program, until the completion message.
  while (d.exportRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double s = seconds(start);
  const auto shown = ptg::ui::MsgBox::takeShown();
  const bool done = shown.size() == 1 && shown[0].text == QString::fromUtf8(ptg::kCompletionMessage);
  if (!done && !shown.isEmpty()) std::fprintf(stderr, "the dialog said: %s\n", qPrintable(shown.last().text));
  d.close();
  return done ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path db = "/tmp/ptgszlah-bench/db-1000000";
  fs::path out = "/tmp/ptgszlah-busy-bench";
  fs::path exportTool = fs::canonical("/proc/self/exe").parent_path() / "ptgszlah-export";
  int repeat = 3;
  std::vector<std::string> payments = {"Nem érdekes", "Készpénz"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--export" && i + 1 < argc) {
      exportTool = fs::absolute(argv[++i]);
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::printf(
          "Usage: ptgszlah-busy-bench [--db DIR] [--out DIR] [--export PROGRAM] [--repeat N]\n"
          "  --db      a benchmark database (default /tmp/ptgszlah-bench/db-1000000, written by ptgszlah-bench)\n"
          "  --out     the folder the documents go to (default /tmp/ptgszlah-busy-bench)\n"
          "  --export  the command-line export to compare with (default: the one beside this program)\n");
      return a == "--help" ? 0 : 2;
    }
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  fs::create_directories(out / "dialog");
  fs::create_directories(out / "cli");

  // The middle one of the benchmark database's three years, as ptgszlah-bench exports.
  int y, m, d;
  ptg::Clock::today().toYmd(y, m, d);
  const int year = y - 1;
  const ptg::Date from = ptg::Date::fromYmd(year, 1, 1), to = ptg::Date::fromYmd(year, 12, 31);
  ptg::ui::aktualis_ev = QString::number(y);

  ptg::ui::MsgBox::setRecording(true);
  ptg::ui::Tosszesito::setRecording(true);
  ptg::ui::Tdolgozom busy;
  ptg::ui::dolgozom = &busy;

  std::printf("%-12s %12s %12s %8s\n", "payment", "dialog s", "command s", "ratio");
  int failures = 0;
  for (const std::string& payment : payments) {
    double dialog = 1e9, cli = 1e9;
    for (int r = 0; r < repeat; ++r) {
      // Taking turns, so that both see the same machine.
      const double a = runDialog(db, from, to, QString::fromStdString(payment),
                                 QString::fromStdString((out / "dialog").string() + "/"));
      const double b = runCommandLine({exportTool.string(), "--db", db.string(), "--from", from.text(), "--to",
                                       to.text(), "--payment", payment, "--folder", (out / "cli").string() + "/"});
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "an export failed (%s)\n", a < 0 ? "the dialog's" : "the command line's");
        ++failures;
        continue;
      }
      dialog = std::min(dialog, a);
      cli = std::min(cli, b);
    }
    std::printf("%-12s %12.3f %12.3f %8.3f\n", payment == "Nem érdekes" ? "Nem_erdekes" : "Keszpenz", dialog, cli,
                dialog / cli);
  }
  ptg::ui::dolgozom = nullptr;
  std::printf("(best of %d; dialog: pressing the export dialog's button, the busy window shown, up to the\n"
              " completion message; command: the whole ptgszlah-export process)\n",
              repeat);
  return failures == 0 ? 0 : 1;
}
