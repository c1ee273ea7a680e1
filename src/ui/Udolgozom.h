#pragma once
// The busy window: shown while the invoices of a source table are taken over
// into the work table, naming the table and the invoice being copied, and
// while the document is written. It hears the export's news on the
// user-interface thread (through ExportThread, while the export runs on a
// thread of its own): shown before a source table is opened, told how far
// the record filter has read and of the records copied, hidden after the
// table's last record; shown again while the document's rows are written.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>

#include "data/invoice_collection.h"

class QLabel;

namespace ptg::ui {

class Tdolgozom : public QWidget, public ptg::CollectionObserver {
  Q_OBJECT

 public:
  explicit Tdolgozom(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* mitcsinalok;
  // How far the run has come: the records of a source table read, or the
  // rows of the document written.
  QLabel* hol_tart;
  QLabel* RxClock1;

  // --- CollectionObserver
  void shown() override;
  void reading(std::string_view table, uint64_t recno, uint64_t total) override;
  void progress(std::string_view table, std::string_view kod) override;
  void hidden() override;
  void writing(std::string_view document, uint64_t rows, uint64_t total) override;
  void written() override;

  // The last text that progress() set, whether painted yet or not.
  const QString& progressText() const;
  // The last text of hol_tart that reading() or writing() set, painted or not.
  const QString& countText() const { return countText_; }

  // "mszkifej.dbf: 4 096 / 12 000 000 rekord átnézve" and
  // "ptgszlah.xml: 256 / 36 665 sor kiírva" (thousands set apart by a no-break space).
  static QString readingText(const QString& table, uint64_t recno, uint64_t total);
  static QString writingText(const QString& document, uint64_t rows, uint64_t total);

  // The shortest time between two repaints of the progress text: about 30
  // a second.
  static constexpr int kIntervalMs = 33;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool paintDue() const;
  int msUntilPaintDue() const;
  void appear();
  void disappear();
  void textChanged();
  void paintText();
  void flushText();
  void putText();
  void tick();
  // The table and invoice code of the last progress(), kept as they come
  // (one copy per record); the text is made of them when it is wanted.
  std::string progressTable_, progressKod_;
  mutable bool textStale_ = false;
  mutable QString text_;
  bool textPending_ = false;
  QString countText_;
  qsizetype countNameLength_ = 0;  // the table's or document's name at its start
  bool countPending_ = false;
  QElapsedTimer paintTimer_;
  QTimer flushTimer_;
  QTimer clockTimer_;
  QPointer<QWidget> returnTo_;
};

// The busy window, from program start to end (null where none is made).
extern Tdolgozom* dolgozom;

}  // namespace ptg::ui
