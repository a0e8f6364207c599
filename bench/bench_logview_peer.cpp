#include "bench/bench_logview_peer.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <cstdlib>
#include <memory>

namespace peer {

namespace {
std::unique_ptr<QApplication> GApp;
constexpr int kWidth = 800, kHeight = 500;
}  // namespace

void StartQt(int& argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  GApp = std::make_unique<QApplication>(argc, argv);
}

void StopQt() { GApp.reset(); }

unsigned ShowPages(const std::string& dbPath, int minLevel, int pageSize, int pages) {
  unsigned sum = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "log");
    db.setDatabaseName(QString::fromStdString(dbPath));
    db.open();
    QSqlQueryModel model;
    QTableView view;
    view.setModel(&model);
    view.setSortingEnabled(false);
    view.verticalHeader()->hide();
    view.resize(kWidth, kHeight);
    view.ensurePolished();
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int page = 1; page <= pages; ++page) {
      // The count the viewer shows beside the rows, then every row so far.
      QSqlQuery count(db);
      count.prepare("SELECT count(*) FROM entries WHERE level >= ?");
      count.addBindValue(minLevel);
      count.exec();
      count.next();
      sum += count.value(0).toUInt();
      QSqlQuery rows(db);
      rows.prepare(
          "SELECT strftime('%Y-%m-%d %H:%M:%S', timestamp), source, level, message, details FROM entries"
          " WHERE level >= ? ORDER BY id DESC LIMIT ?");
      rows.addBindValue(minLevel);
      rows.addBindValue(page * pageSize);
      rows.exec();
      model.setQuery(std::move(rows));
      while (model.canFetchMore()) model.fetchMore();
      view.scrollToBottom();
      view.render(&img);
      sum += img.pixel(kWidth / 2, kHeight / 2) + static_cast<unsigned>(model.rowCount());
    }
    view.setModel(nullptr);
    db.close();
  }
  QSqlDatabase::removeDatabase("log");
  return sum;
}

}  // namespace peer
