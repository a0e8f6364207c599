// Inspection uploads to the data server (POST inspections/import): a stick
// document as it is, wrapped under "request", or an inspection built in
// memory, streamed through a temporary file with progress in percent.
#pragma once

#include <memory>

#include "libs/common/xml_dom.h"
#include "shared/transfer/inspection_serializer.h"
#include "shared/types/inspection_model.h"
#include "velmora/services/app_exceptions.h"

namespace velmora {

// The upload was refused; the message is the server's error text.
VELMORA_DECLARE_EXCEPTION(EInspectionUpdateFailed, Exception)

using transfer::TPercentageFeedbackProc;

// Takes the document over. Errors of the exchange itself pass through.
void PushInspectionXml(std::unique_ptr<common::TXmlDocument> AData);
void PushInspection(const types::TInspection& AInspection, const TPercentageFeedbackProc& AFeedback);
// 0, then up to 25 while the document is written, 25 to 75 during the
// transfer, 100 at the end. The temporary file never outlives the call,
// and the client's progress callback is cleared in every case.
void PushAsBigXMLv3(const types::TInspection& AInspection, const TPercentageFeedbackProc& AFeedback);

}  // namespace velmora
