#include "velmora/pages/page_home.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_json.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/home_background.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/page_users.h"

namespace velmora {

using namespace platform::vcl;
using namespace layout;
namespace win = platform::win;

VELMORA_DEFINE_PAGE_CLASS(THomePage, TLandingPage)

namespace {

constexpr COLORREF kIncompleteColor = win::RGB(255, 112, 112);
constexpr COLORREF kCompleteColor = win::RGB(173, 216, 230);
constexpr COLORREF kLocalColor = win::RGB(255, 215, 0);

bool IsLocalAddress(const String& Url) {
  return Url.find(u"localhost") != String::npos || Url.find(u"127.0.0.1") != String::npos;
}

// The file does not exist.
class EConfigMissing : public platform::rtl::Exception {
 public:
  using Exception::Exception;
};

// The file's bytes.
std::string ReadConfigFile(const String& FileName) {
  std::ifstream in(platform::rtl::StringToUtf8(FileName), std::ios::binary);
  if (!in) throw EConfigMissing(u"No such file.");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text as UTF-8: UTF-16 by its byte-order mark, else the bytes as they
// are (UTF-8, the system's encoding; a UTF-8 mark is skipped by the JSON
// reader).
std::string ConfigTextAsUtf8(const std::string& bytes) {
  if (bytes.size() >= 2 && ((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
                            (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF))) {
    const bool little = uint8_t(bytes[0]) == 0xFF;
    String text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
      text += static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b));
    }
    return platform::rtl::StringToUtf8(text);
  }
  return bytes;
}

// A menu path ("File -> Data Source") wraps between its steps, never
// inside an arrow: a word joiner holds "-" and ">" together and is not
// seen.
String KeepArrowsWhole(String Text) {
  for (size_t at = Text.find(u"->"); at != String::npos; at = Text.find(u"->", at + 3)) Text.insert(at + 1, u"\u2060");
  return Text;
}

// Whether the note about the local data server goes to the event log: once
// for each connection. The page is built again whenever the tree is read
// (at each start and each Connect twice), with the same state to tell.
bool FirstNoteOfTheConnection(const TWSInstance* Client, StringView Note) {
  static const TWSInstance* lastClient = nullptr;
  static String lastNote;
  if (Client == lastClient && Note == lastNote) return false;
  lastClient = Client;
  lastNote = String(Note);
  return true;
}

void LogLocalServerNote(StringView Note, StringView Details) {
  if (FirstNoteOfTheConnection(GetWebService(), Note)) typs::WriteLogEntry(typs::llDebug, u"GENERAL", Note, Details);
}

}  // namespace

String LocalServerConfigFileName() { return typs::SystemRootFolder + u"qov2/qov-server.json"; }

bool ReadLocalServerUrl(const std::string& Bytes, String& Url) {
  const std::optional<platform::rtl::TJSONValue> json = platform::rtl::ParseJSONValue(ConfigTextAsUtf8(Bytes));
  if (!json) throw platform::rtl::Exception(u"Invalid JSON");
  if (!json->is_object()) return false;
  auto server = json->find("server");
  if (server == json->end() || !server->is_object()) return false;
  auto member = server->find("url");
  if (member == server->end() || !member->is_string()) return false;
  Url = platform::rtl::Utf8ToString(member->get<std::string>());
  return true;
}

THomePage::~THomePage() = default;

void THomePage::Build() {
  {
    TFont defaultFont;
    Font().Assign(defaultFont);
  }
  FBackground = LoadHomeBackground();

  FContent = new TRichContentControl(this);
  FContent->SetParent(this);
  FContent->SetAlign(TAlign::alClient);
  FContent->SetColor(clWhite);
  FContent->SetParentFont(true);
  TFlow* flow = FContent->Flow();
  flow->Padding = RECT{24, 30, 24, 24};
  TSimplePara* title = flow->CreateSimplePara(typs::TranslateKey(u"[page-home]Korvanthe Velmora"));
  title->Font.Height = 200;
  title->Font.Bold = 1;
  title->SpaceAfter = 30;

  TBlock* features = CreateSectionHeader(flow, typs::TranslateKey(u"[page-home]Frequently Used Features"));
  // The picture stands behind the title at the page's density and ends
  // where the first section begins, however high the interface font makes
  // the title: it never runs across the links below.
  flow->FOnPaintBackground = [this, features](HDC DC, TBlock*, int X, int Y, int, int LayoutWidth, int) {
    const TCustomForm* form = GetParentForm(this);
    const int dpi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
    int height = HomeBackgroundHeightAt(FBackground.get(), dpi);
    if (features->Top > 0) height = std::min(height, features->Top);
    PaintHomeBackground(DC, FBackground.get(), X, Y, LayoutWidth, height);
  };
  struct TFeature {
    const char16_t* Title;
    const char16_t* Description;
    const char* Icon;
    TPageClass (*Page)();
  };
  static const TFeature kFeatures[] = {
      {u"[noun]Synchronization", u"[page-home]Synchronizing data across all of your devices", "devices",
       &DevicesPageClass},
      {u"[noun]Template Revisions", u"[page-home]Creating and managing revisions of inspection templates", "revisions",
       &TRevisionsPage::Class},
      {u"[noun]Users", u"[page-home]Managing user accounts, and their access levels to software and hardware features",
       "user", &TUsersPage::Class},
      {u"[noun]Settings", u"[page-home]Customizing various options and presets", "settings", &TSettingsPage::Class},
      {u"[noun]Products", u"[page-home]Managing groups, parts, images, and inspection routes", "part",
       &TProductsPage::Class},
  };
  TTable* links = flow->CreateTable();
  uni::TUniImageList* images = SharedImageLists().ProjectImagesMedium.get();
  for (const TFeature& f : kFeatures)
    AddPageLinkRow(flow, links->Body(), typs::TranslateKey(f.Title), typs::TranslateKey(f.Description),
                   images ? images->FindIndex(f.Icon) : -1, f.Page());

  CreateSectionHeader(flow, typs::TranslateKey(u"[noun]Information"));
  TTable* info = flow->CreateTable();
  TWSInstance* client = GetWebService();
  const String url = client ? client->Url() : String();
  CreateKeyValueRow(info->Body(), typs::TranslateKey(u"[page-home]Velmora Version:"), typs::AppVersionString, false);
  CreateKeyValueRow(info->Body(), typs::TranslateKey(u"{prompt}Data Server (QOV) Version:"),
                    client ? client->Version() : String(), false);
  CreateKeyValueRow(info->Body(), typs::TranslateKey(u"{prompt}Data Server Address:"), url, false);

  if (IsLocalAddress(url)) {
    AddLocalServerNotes(flow);
    CreateInfoBox(flow,
                  KeepArrowsWhole(typs::TranslateKey(
                      u"[page-home]WARNING: Velmora pointing to this PC. Please update to the location of the Data "
                      u"Server by going to File -> Data Source -> Configure Data Source.")),
                  kLocalColor);
  }
  FContent->InvalidateLayout();
}

// Whether the data server on this computer has been told the address the
// units reach it at. Problems with its file are only logged.
void THomePage::AddLocalServerNotes(TFlow* Flow) {
  try {
    String url;
    if (!ReadLocalServerUrl(ReadConfigFile(LocalServerConfigFileName()), url)) return;
    if (IsLocalAddress(url)) {
      String text = typs::TranslateKey(
          u"[page-home]WARNING: Server Configuration Incomplete!\r\nThe \u201Curl\u201D field in qov-server.json is "
          u"currently configured to the default value \u201Clocalhost\u201D or \u201C127.0.0.1\u201D. Data "
          u"synchronization with tablets is not possible in this state.\r\nIn order to make QOV production "
          u"ready, please update the \u201Curl\u201D field in C:\\ProgramData\\korvanthe\\qov2\\qov-server.json "
          u"to this device's IP address, or a custom host. Then, restart QOV.");
      // The text names the file where the server keeps it on Windows; here
      // it lies below the machine-wide configuration folder.
      const String windowsPath = u"C:\\ProgramData\\korvanthe\\qov2\\qov-server.json";
      if (size_t at = text.find(windowsPath); at != String::npos)
        text.replace(at, windowsPath.size(), LocalServerConfigFileName());
      CreateInfoBox(Flow, text, kIncompleteColor);
    } else {
      CreateInfoBox(Flow, typs::TranslateKey(u"[page-home]QOV Server Configuration Complete!"), kCompleteColor);
    }
  } catch (const EConfigMissing&) {
    LogLocalServerNote(u"QOV not running on this PC.", u"");
  } catch (const platform::rtl::Exception& e) {
    LogLocalServerNote(u"qov-server.json can't parse", e.Message());
  } catch (const std::exception& e) {
    LogLocalServerNote(u"qov-server.json can't parse", platform::rtl::Utf8ToString(e.what()));
  }
}

}  // namespace velmora
