// The inspection import of the test data server: POST inspections/import
// takes a "request" document holding one "Inspection" (posted whole or
// streamed, any size) and keeps it for tests to read.
//
// Refusals (403 with an "errors" document): an inspection without "uid"
// ("Inspection has no uid."), and the uploads chosen by control.
// Control (not part of the protocol):
//   GET /_control/inspections                      <uploads count="N"> with one
//                                                  <upload uid= caption= bytes=/> each
//   GET /_control/inspections?index=N              the Nth kept "Inspection" as sent
//   GET /_control/inspections?refuse_uid=U&text=T  refuse uploads of uid U with T
//   GET /_control/inspections?clear=1              forget uploads and refusals
#pragma once

#include <httplib.h>

#include <memory>

#include "tools/qov-test-server/qov_test_server_xml.h"

namespace qov {

struct TInspectionsHost {
  std::mutex* lock = nullptr;
  TGuard guard;
  std::function<httplib::Server::Handler(THandler)> route;
};

class TInspectionRoutes {
 public:
  explicit TInspectionRoutes(TInspectionsHost host);
  ~TInspectionRoutes();
  void Register(httplib::Server& server);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qov
