// Inspection uploads to the data server (POST inspections/import): a stick
// document as it is, wrapped under "request", or an inspection built in
// memory, streamed through a temporary file with progress in percent.
#pragma once

#include <memory>
#include <utility>

#include "libs/common/xml_dom.h"
#include "shared/transfer/inspection_serializer.h"
#include "shared/types/inspection_model.h"
#include "velmora/services/app_exceptions.h"

namespace velmora {

// The upload was refused. The message names the inspection, says the
// server's answer and what becomes of the inspection; the details keep the
// whole answer for the event log, and the server's own text is kept for
// the unit's feedback.
class EInspectionUpdateFailed : public platform::rtl::Exception {
 public:
  using platform::rtl::Exception::Exception;
  // The server's own text, the message when none was kept.
  const platform::rtl::String& ServerText() const { return FServerText.empty() ? Message() : FServerText; }
  void SetServerText(platform::rtl::String text) { FServerText = std::move(text); }

 private:
  platform::rtl::String FServerText;
};

using transfer::TPercentageFeedbackProc;

// Takes the document over. Errors of the exchange itself pass through.
void PushInspectionXml(std::unique_ptr<common::TXmlDocument> AData);
void PushInspection(const types::TInspection& AInspection, const TPercentageFeedbackProc& AFeedback);
// 0, then up to 25 while the document is written, 25 to 75 during the
// transfer, 100 at the end. The temporary file never outlives the call,
// and the client's progress callback is cleared in every case.
void PushAsBigXMLv3(const types::TInspection& AInspection, const TPercentageFeedbackProc& AFeedback);

}  // namespace velmora
