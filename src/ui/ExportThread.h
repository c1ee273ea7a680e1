#pragma once
// The export dialog's export runs on a thread of its own, so that the
// user-interface thread stays in its event loop for the whole run: the busy
// window is painted when it is shown and whenever its texts change, and the
// window system gets every drawing at once.
//
// Which thread touches what: the export thread runs the work handed to
// start() and nothing else; the work uses only the export object (its
// customer and work tables) and a copy of the dialog's inputs taken before
// the start, never a table or a widget of the windows. Its news for the busy
// window (the export's CollectionObserver calls) are queued here under a
// lock and replayed on the user-interface thread in the order they came,
// one in each round of its event loop.
// The news of every invoice and of every few hundred rows are taken about
// 30 times a second, so that the export neither waits for the painting nor
// floods the event queue; the start and end of each step always come
// through, a table's end with its last invoice. When the work has ended (returned or
// thrown), finished() is emitted on the user-interface thread after the last
// news, and the thread has been joined.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <deque>

#include "data/invoice_collection.h"

namespace ptg::ui {

class ExportThread : public QObject, public ptg::CollectionObserver {
  Q_OBJECT

 public:
  // `window` hears the export's news on the user-interface thread; may be null.
  explicit ExportThread(ptg::CollectionObserver* window, QObject* parent = nullptr);
  // Waits for a run still going (its news and finished() are dropped).
  ~ExportThread() override;

  // Starts `work` on the export thread. Returns false, starting nothing, while
  // a run is going.
  bool start(std::function<void()> work);
  // True from start() until finished() has been emitted.
  bool running() const { return running_; }

  // The shortest time between two news of the invoices or rows shown.
  static constexpr int kIntervalMs = 33;

  // --- CollectionObserver, called on the export thread
  void shown() override;
  void reading(std::string_view table, uint64_t recno, uint64_t total) override;
  void progress(std::string_view table, std::string_view kod) override;
  void hidden() override;
  void writing(std::string_view document, uint64_t rows, uint64_t total) override;
  void written() override;

 signals:
  // On the user-interface thread, after the run's last news: null when the
  // work returned, else what it threw.
  void finished(std::exception_ptr error);

 private:
  enum class Kind { Shown, Reading, Progress, Hidden, Writing, Written };
  struct News {
    Kind kind = Kind::Shown;
    std::string name;  // table or document
    std::string kod;
    uint64_t count = 0, total = 0;
  };
  void post(News news);
  // Posts the last invoice whose news was skipped, if any (export thread).
  void postSkipped();
  void deliver();
  void join();

  ptg::CollectionObserver* window_;
  std::thread thread_;
  bool running_ = false;  // user-interface thread only
  std::mutex mutex_;
  std::deque<News> queue_;       // guarded by mutex_
  bool deliveryPosted_ = false;  // guarded by mutex_
  bool ended_ = false;           // guarded by mutex_: the work has returned or thrown
  std::exception_ptr error_;     // guarded by mutex_: what it threw
  // Set by the user-interface thread's timer: the next invoice's or row's
  // news is wanted.
  std::atomic<bool> progressWanted_{true};
  std::atomic<bool> rowsWanted_{true};
  QTimer pace_;
  // Export thread only: the last invoice whose news was skipped.
  std::string skippedTable_, skippedKod_;
  bool skipped_ = false;
};

}  // namespace ptg::ui
