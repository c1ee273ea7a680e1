// The export's thread: the work runs off the windows' thread, its news reach
// the window on the windows' thread in order (the invoices and rows at a
// pace, the first and last always), and its end or exception comes back
// once, after the last news.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "ui/ExportThread.h"

using ptg::ui::ExportThread;

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Records what it hears, and on which thread.
class Window : public ptg::CollectionObserver {
 public:
  QStringList heard;
  bool offThread = false;
  void note(const QString& s) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
    heard << s;
  }
  void shown() override { note(QStringLiteral("shown")); }
  void reading(std::string_view t, uint64_t r, uint64_t n) override {
    note(QStringLiteral("reading %1 %2/%3").arg(QString::fromUtf8(t)).arg(r).arg(n));
  }
  void progress(std::string_view t, std::string_view k) override {
    note(QStringLiteral("progress %1 %2").arg(QString::fromUtf8(t), QString::fromUtf8(k)));
  }
  void hidden() override { note(QStringLiteral("hidden")); }
  void writing(std::string_view d, uint64_t r, uint64_t n) override {
    note(QStringLiteral("writing %1 %2/%3").arg(QString::fromUtf8(d)).arg(r).arg(n));
  }
  void written() override { note(QStringLiteral("written")); }
};

QString code(int k) { return QStringLiteral("K%1").arg(k, 6, 10, QLatin1Char('0')); }

// What an export tells its observer: a table of `invoices` and a document.
void tellAnExport(ptg::CollectionObserver& o, int invoices) {
  o.shown();
  o.reading("mszkifej.dbf", 0, invoices);
  o.reading("mszkifej.dbf", invoices, invoices);
  for (int k = 1; k <= invoices; ++k) o.progress("mszkifej.dbf", code(k).toStdString());
  o.hidden();
  o.writing("ptgszlah.xml", 0, invoices);
  for (int k = 256; k < invoices; k += 256) o.writing("ptgszlah.xml", k, invoices);
  o.writing("ptgszlah.xml", invoices, invoices);
  o.written();
}

std::exception_ptr finishedError(const QSignalSpy& spy) { return spy.at(0).at(0).value<std::exception_ptr>(); }

}  // namespace

class TestExportThread : public QObject {
  Q_OBJECT

 private slots:
  void newsComeInOrderOnTheWindowsThread();
  void anErrorComesBackAfterTheLastInvoice_data();
  void anErrorComesBackAfterTheLastInvoice();
  void oneRunAtATime();
};

void TestExportThread::newsComeInOrderOnTheWindowsThread() {
  Window w;
  ExportThread t(&w);
  QSignalSpy ended(&t, &ExportThread::finished);
  std::atomic<bool> ranOffThread{false};
  const int n = 200000;
  QVERIFY(t.start([&] {
    ranOffThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    tellAnExport(t, n);
  }));
  QVERIFY(t.running());
  QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
  QVERIFY(!t.running());
  QVERIFY(!finishedError(ended));
  QVERIFY(ranOffThread);
  QVERIFY(!w.offThread);

  // The steps in order; of the invoices the first and the last, and those
  // between in ascending order, far fewer than all.
  const QStringList& h = w.heard;
  QVERIFY2(h.size() >= 9, qPrintable(h.join(u'\n')));
  QCOMPARE(h.mid(0, 4), (QStringList{QStringLiteral("shown"), QStringLiteral("reading mszkifej.dbf 0/200000"),
                                     QStringLiteral("reading mszkifej.dbf 200000/200000"),
                                     QStringLiteral("progress mszkifej.dbf ") + code(1)}));
  const qsizetype hiddenAt = h.indexOf(QStringLiteral("hidden"));
  QVERIFY(hiddenAt > 3);
  QCOMPARE(h[hiddenAt - 1], QStringLiteral("progress mszkifej.dbf ") + code(n));
  int last = 0;
  for (qsizetype i = 3; i < hiddenAt; ++i) {
    QVERIFY2(h[i].startsWith(QStringLiteral("progress mszkifej.dbf K")), qPrintable(h[i]));
    const int k = h[i].mid(23).toInt();
    QVERIFY2(k > last, qPrintable(h.join(u'\n')));
    last = k;
  }
  QVERIFY2(hiddenAt - 3 < n / 10, qPrintable(QString::number(hiddenAt - 3)));
  QCOMPARE(h[hiddenAt + 1], QStringLiteral("writing ptgszlah.xml 0/200000"));
  QCOMPARE(h[h.size() - 2], QStringLiteral("writing ptgszlah.xml 200000/200000"));
  QCOMPARE(h.last(), QStringLiteral("written"));
}

void TestExportThread::anErrorComesBackAfterTheLastInvoice_data() {
  QTest::addColumn<bool>("outOfMemory");
  QTest::newRow("an export's error") << false;
  QTest::newRow("no memory") << true;
}

// The work's exception is the run's end; the window keeps the last invoice
// reached, told before the end.
void TestExportThread::anErrorComesBackAfterTheLastInvoice() {
  QFETCH(bool, outOfMemory);
  Window w;
  ExportThread t(&w);
  QSignalSpy ended(&t, &ExportThread::finished);
  bool endedAfterNews = false;
  connect(&t, &ExportThread::finished, [&] { endedAfterNews = w.heard.last().endsWith(code(5000)); });
  QVERIFY(t.start([&] {
    t.shown();
    for (int k = 1; k <= 5000; ++k) t.progress("mszkifej.dbf", code(k).toStdString());
    if (outOfMemory) throw std::bad_alloc();
    throw std::runtime_error("tbizfej: the table is damaged");
  }));
  QTRY_COMPARE(ended.size(), 1);
  QVERIFY(endedAfterNews);
  try {
    std::rethrow_exception(finishedError(ended));
  } catch (const std::bad_alloc&) {
    QVERIFY(outOfMemory);
  } catch (const std::runtime_error& e) {
    QVERIFY(!outOfMemory);
    QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("tbizfej: the table is damaged"));
  }
  QVERIFY(!w.heard.contains(QStringLiteral("hidden")));
}

void TestExportThread::oneRunAtATime() {
  Window w;
  ExportThread t(&w);
  QSignalSpy ended(&t, &ExportThread::finished);
  std::atomic<bool> release{false};
  int runs = 0;
  QVERIFY(t.start([&] {
    ++runs;
    while (!release) QThread::msleep(1);
  }));
  QVERIFY(!t.start([&] { ++runs; }));
  release = true;
  QTRY_COMPARE(ended.size(), 1);
  QCOMPARE(runs, 1);
  // Once ended, the next run starts.
  QVERIFY(t.start([&] { ++runs; }));
  QTRY_COMPARE(ended.size(), 2);
  QCOMPARE(runs, 2);
}

QTEST_MAIN(TestExportThread)
#include "tst_export_thread.moc"
