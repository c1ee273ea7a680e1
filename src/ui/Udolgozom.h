#pragma once
// The busy window: shown while the invoices of a source table are taken over
// into the work table, naming the table and the invoice being copied. It is
// the collection's observer: shown before a source table is opened, told of
// each record, hidden after the table's last record.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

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
  QLabel* RxClock1;

  // --- CollectionObserver
  void shown() override;
  void progress(std::string_view table, std::string_view kod) override;
  void processEvents() override;
  void hidden() override;

  // The last text that progress() set, whether painted yet or not.
  const QString& progressText() const { return text_; }

  // The shortest time between two repaints of the progress text, and between
  // two rounds of event handling, during a copy: about 30 a second.
  static constexpr int kIntervalMs = 33;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool paintDue() const;
  int msUntilPaintDue() const;
  void paintText();
  void flushText();
  void putText();
  void tick();
  QString text_;
  bool textPending_ = false;
  QElapsedTimer paintTimer_;
  QElapsedTimer eventsTimer_;
  QTimer flushTimer_;
  QTimer clockTimer_;
  QPointer<QWidget> returnTo_;
};

// The busy window, from program start to end (null where none is made).
extern Tdolgozom* dolgozom;

}  // namespace ptg::ui
