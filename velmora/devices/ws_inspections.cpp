#include "velmora/devices/ws_inspections.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "libs/common/xml_child_values.h"
#include "libs/typs/translation.h"
#include "libs/typs/xml_stream_writer.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/devices/stick_files.h"
#include "velmora/services/service_globals.h"

namespace velmora {

using namespace platform::rtl;

namespace {

String ImportUrl() { return GetWebService()->BuildUrl(u"inspections", 0, {}, u"import"); }

// A new file "tmpXXXXXX" in the system's temporary folder, removed with the
// object.
class TTempFile {
 public:
  TTempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tmpXXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) RaiseLastOSError();
    ::close(fd);
    FPath = Utf8ToString(pattern);
  }
  ~TTempFile() { DeleteFile(FPath); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const String& Path() const { return FPath; }

 private:
  String FPath;
};

// An upload whose answer could not be read (a gateway's page, an empty
// body) may have reached the server: said for the inspection, which its
// caller keeps where it is, never taken for confirmed.
template <typename F>
void SayingAnUnreadableAnswer(StringView ACaption, F AUpload) {
  try {
    AUpload();
  } catch (const EAnswerUnreadable& e) {
    EAnswerUnreadable error(typs::TranslateKeyFmt(
        u"[server-error]The server's answer to the upload of the inspection \u201C%s\u201D could not be read: %s. "
        u"The inspection may have been imported; it is kept where it is, to be imported again.",
        {ShownName(ACaption), e.Reason()}));
    error.SetReason(e.Reason());
    error.SetDetails(e.Details());
    throw error;
  }
}

// The upload as a change the server may refuse, naming the inspection as
// the unit does: its caption and when it was made ("yyyy-mm-dd hh:mm:ss",
// empty when unknown).
String ImportChange(StringView ACaption, StringView ACreated) {
  const String caption = ShownName(Trim(ACaption));
  const String created = ShownName(Trim(ACreated));
  if (caption.empty())
    return created.empty() ? typs::TranslateKey(u"[change]importing an inspection")
                           : typs::TranslateKeyFmt(u"[change]importing the inspection of %s", {created});
  return created.empty()
             ? typs::TranslateKeyFmt(u"[change]importing the inspection \u201C%s\u201D", {caption})
             : typs::TranslateKeyFmt(u"[change]importing the inspection \u201C%s\u201D of %s", {caption, created});
}

// A refused upload, said as every refused change is (the inspection, the
// server's answer as it came) and what becomes of it: its caller keeps it
// where it is.
[[noreturn]] void RaiseRefused(TWSInstance* AClient, const IWSResponsePtr& AResponse, const String& AChange) {
  EInspectionUpdateFailed error(
      AClient->RefusalMessage(AResponse, AChange) + u" " +
      typs::TranslateKey(u"[server-error]The inspection is kept where it is, to be imported again."));
  error.SetDetails(AClient->RefusalDetails(AResponse, AChange));
  // A refusal that is no document of the server (a gateway's page) has no
  // text of its own: the message stands for it.
  try {
    error.SetServerText(TWSInstance::GetErrorText(AResponse));
  } catch (const EBadResponse&) {
  }
  throw error;
}

// Clears the client's progress callback however the post ends.
struct TWorkGuard {
  TWSInstance* client;
  ~TWorkGuard() { client->SetOnWork(nullptr); }
};

}  // namespace

void PushInspectionXml(std::unique_ptr<common::TXmlDocument> AData) {
  TWSInstance* client = GetWebService();
  const String url = ImportUrl();
  const common::TXmlNode* root = AData ? AData->GetRootNode() : nullptr;
  const String caption = root ? common::GetChildString(root, u"caption", u"") : String();
  const String created = root ? common::GetChildString(root, u"created_time", u"") : String();
  IWSResponsePtr response;
  bool accepted = false;
  const String change = ImportChange(caption, created);
  // A lost answer or the server's failure names the inspection too.
  TWSInstance::TNamingTheChange naming(*client, url, change);
  SayingAnUnreadableAnswer(caption, [&] {
    accepted = client->SendRequest(httpPOST, url, TWSRequest::CreateWrapped(std::move(AData)), response);
  });
  if (!accepted) RaiseRefused(client, response, change);
}

void PushInspection(const types::TInspection& AInspection, const TPercentageFeedbackProc& AFeedback) {
  PushAsBigXMLv3(AInspection, AFeedback);
}

void PushAsBigXMLv3(const types::TInspection& AInspection, const TPercentageFeedbackProc& AFeedback) {
  auto report = [&](int32_t p) {
    if (AFeedback) AFeedback(p);
  };
  report(0);
  TTempFile temp;
  {
    TFileStream out(temp.Path(), TFileStream::fmCreate);
    typs::xml_writer writer;
    writer.create([&out](typs::string_view s) {
      if (!s.empty()) out.WriteBuffer(s.data(), s.size());
    });
    writer.all_tags_block_level = true;
    writer.otag("request");
    transfer::SerializeInspection(writer, true, AInspection, [&](int32_t p) { report(p * 25 / 100); });
    writer.ctag();
  }
  report(25);
  TFileStream in(temp.Path(), fmOpenRead);
  TWSInstance* client = GetWebService();
  TWorkGuard guard{client};
  client->SetOnWork([&](int64_t total, int64_t done) {
    if (total > 0) report(static_cast<int32_t>(25 + std::min(done, total) * 50 / total));
  });
  IWSResponsePtr response;
  bool accepted = false;
  const String change = ImportChange(
      AInspection.Caption(), AInspection.CreatedTime() ? transfer::TimeStampText(AInspection.CreatedTime()) : String());
  const String url = ImportUrl();
  // A lost answer or the server's failure names the inspection too.
  TWSInstance::TNamingTheChange naming(*client, url, change);
  SayingAnUnreadableAnswer(AInspection.Caption(), [&] { accepted = client->PerformPost(url, in, response); });
  if (!accepted) RaiseRefused(client, response, change);
  client->SetOnWork(nullptr);
  report(100);
}

}  // namespace velmora
