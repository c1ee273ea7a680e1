#include "ExportThread.h"

#include <QMetaObject>
#include <utility>

namespace ptg::ui {

ExportThread::ExportThread(ptg::CollectionObserver* window, QObject* parent) : QObject(parent), window_(window) {
  pace_.setInterval(kIntervalMs);
  connect(&pace_, &QTimer::timeout, this, [this] {
    progressWanted_.store(true, std::memory_order_relaxed);
    rowsWanted_.store(true, std::memory_order_relaxed);
    // An end whose delivery could not be posted (no memory for the event)
    // is delivered from here.
    bool deliverNow = false;
    {
      const std::lock_guard lock(mutex_);
      if (ended_ && !deliveryPosted_) deliverNow = deliveryPosted_ = true;
    }
    if (deliverNow) deliver();
  });
}

ExportThread::~ExportThread() {
  // The window may be gone by now: nothing more is delivered.
  window_ = nullptr;
  join();
}

bool ExportThread::start(std::function<void()> work) {
  if (running_) return false;
  join();  // a run that ended but whose end has not been delivered yet
  {
    const std::lock_guard lock(mutex_);
    queue_.clear();
    ended_ = false;
    error_ = nullptr;
  }
  progressWanted_ = true;
  rowsWanted_ = true;
  skipped_ = false;
  running_ = true;
  try {
    thread_ = std::thread([this, work = std::move(work)] {
      std::exception_ptr error;
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      // A run that stopped during a copy leaves the last invoice reached shown.
      try {
        postSkipped();
      } catch (...) {
      }
      // The end takes no memory of its own: it comes through also when the
      // work failed for want of memory (then the pace's timer delivers it).
      bool postDelivery = false;
      {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = error;
        postDelivery = !std::exchange(deliveryPosted_, true);
      }
      if (postDelivery) {
        try {
          QMetaObject::invokeMethod(this, &ExportThread::deliver, Qt::QueuedConnection);
        } catch (...) {
          const std::lock_guard lock(mutex_);
          deliveryPosted_ = false;
        }
      }
    });
  } catch (...) {
    running_ = false;
    throw;
  }
  pace_.start();
  return true;
}

void ExportThread::join() {
  if (thread_.joinable()) thread_.join();
}

void ExportThread::post(News news) {
  bool postDelivery = false;
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(news));
    postDelivery = !std::exchange(deliveryPosted_, true);
  }
  if (postDelivery) QMetaObject::invokeMethod(this, &ExportThread::deliver, Qt::QueuedConnection);
}

void ExportThread::deliver() {
  // One piece of news at a time, each in a round of the event loop of its
  // own: what the window system and the windows post meanwhile (a click, a
  // repaint) is handled between two of them, as it comes.
  News news;
  bool have = false, ended = false, again = false;
  std::exception_ptr error;
  {
    const std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      news = std::move(queue_.front());
      queue_.pop_front();
      have = true;
    } else if (ended_) {
      ended = true;
      ended_ = false;
      error = std::exchange(error_, nullptr);
    }
    again = !queue_.empty() || ended_;
    deliveryPosted_ = again;
  }
  if (have && window_) {
    switch (news.kind) {
      case Kind::Shown: window_->shown(); break;
      case Kind::Reading: window_->reading(news.name, news.count, news.total); break;
      case Kind::Progress: window_->progress(news.name, news.kod); break;
      case Kind::Hidden: window_->hidden(); break;
      case Kind::Writing: window_->writing(news.name, news.count, news.total); break;
      case Kind::Written: window_->written(); break;
    }
  }
  // After what the news posted, so that it is handled first.
  if (again) QMetaObject::invokeMethod(this, &ExportThread::deliver, Qt::QueuedConnection);
  if (ended) {
    pace_.stop();
    join();
    running_ = false;
    emit finished(error);
  }
}

void ExportThread::shown() { post(News{Kind::Shown, {}, {}}); }

void ExportThread::reading(std::string_view table, uint64_t recno, uint64_t total) {
  post(News{Kind::Reading, std::string(table), {}, recno, total});
}

void ExportThread::progress(std::string_view table, std::string_view kod) {
  // Called for every invoice copied: one in about every kIntervalMs is
  // taken; the last one skipped is kept for the end of the table.
  if (!progressWanted_.load(std::memory_order_relaxed)) {
    skippedTable_.assign(table);
    skippedKod_.assign(kod);
    skipped_ = true;
    return;
  }
  progressWanted_.store(false, std::memory_order_relaxed);
  skipped_ = false;
  post(News{Kind::Progress, std::string(table), std::string(kod)});
}

void ExportThread::postSkipped() {
  if (!std::exchange(skipped_, false)) return;
  post(News{Kind::Progress, skippedTable_, skippedKod_});
}

void ExportThread::hidden() {
  // The window goes with the last invoice copied.
  postSkipped();
  post(News{Kind::Hidden, {}, {}});
}

void ExportThread::writing(std::string_view document, uint64_t rows, uint64_t total) {
  // The first and the last always; the others as often as they are shown.
  if (rows != 0 && rows != total) {
    if (!rowsWanted_.load(std::memory_order_relaxed)) return;
    rowsWanted_.store(false, std::memory_order_relaxed);
  }
  post(News{Kind::Writing, std::string(document), {}, rows, total});
}

void ExportThread::written() { post(News{Kind::Written, {}, {}}); }

}  // namespace ptg::ui
