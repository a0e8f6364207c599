# The log viewer over an event log of 100,000 rows: the first page and 40
# "show more" pages, each laid out and painted, against Qt's QTableView over
# a QSqlQueryModel on the same database (offscreen).
find_package(Qt6 COMPONENTS Widgets Sql)
find_package(SQLite3)
if(Qt6Widgets_FOUND AND Qt6Sql_FOUND AND SQLite3_FOUND)
  velmora_benchmark(bench_logview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_logview.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_logview_peer.cpp
    DEPS velmora_shell SQLite::SQLite3 Qt6::Widgets Qt6::Sql)
else()
  message(STATUS "bench_logview: Qt6 Widgets, Qt6 Sql or SQLite3 not found, benchmark skipped")
endif()
