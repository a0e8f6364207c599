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
  IWSResponsePtr response;
  bool accepted = false;
  SayingAnUnreadableAnswer(caption, [&] {
    accepted = client->SendRequest(httpPOST, url, TWSRequest::CreateWrapped(std::move(AData)), response);
  });
  if (!accepted) throw EInspectionUpdateFailed(TWSInstance::GetErrorText(response));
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
  SayingAnUnreadableAnswer(AInspection.Caption(), [&] { accepted = client->PerformPost(ImportUrl(), in, response); });
  if (!accepted) throw EInspectionUpdateFailed(TWSInstance::GetErrorText(response));
  client->SetOnWork(nullptr);
  report(100);
}

}  // namespace velmora
