#include "velmora/shell/view_ws_config.h"

#include <memory>

#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/file_trouble.h"
#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "platform/net/net_http.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_inifiles.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/main_form.h"

namespace velmora {

using namespace layout;
using namespace platform::vcl;
namespace win = platform::win;

namespace {

const char16_t kDefaultUrl[] = u"https://127.0.0.1";

// Messages are shown on one line: the first line break becomes ": ".
String OneLine(const String& Message) {
  String s = Message;
  size_t at = s.find(u"\r\n");
  if (at != String::npos) s.replace(at, 2, u": ");
  return s;
}

// A label after an inline check box: it clicks the box and does not light up.
void AddCheckBoxLabel(TParagraph* P, TInlineCheckBox* Box, const String& Text) {
  auto* link = new TLink(P->Flow());
  Box->SetLink(link);
  TInlineText* label = P->Add(u" " + Text);
  label->AllowHot = false;
  label->SetLink(link);
}

// The file's [connection] value of the key, the default when absent or when
// the file cannot be read (the settings store has said so once).
String ReadConnectionValue(const String& FileName, StringView Key, StringView Default) {
  try {
    platform::rtl::TMemIniFile ini(FileName);
    return ini.ReadString(u"connection", Key, Default);
  } catch (const platform::rtl::EStreamError&) {
    return String(Default);
  }
}

}  // namespace

String ReadServerUrlSetting(const String& FileName) { return ReadConnectionValue(FileName, u"url", kDefaultUrl); }

bool ReadIgnoreAutoProxySetting(const String& FileName) {
  bool value = false;
  if (!platform::rtl::TryStrToBool(ReadConnectionValue(FileName, u"ignore-auto-proxy", u""), value)) return false;
  return value;
}

TViewWebServiceConfig::TViewWebServiceConfig(TComponent* AOwner, TWinControl* AParent, const String& ErrorMessage,
                                             bool ForceReconnect, bool ServerAnswered)
    : TRichContentControl(AOwner),
      FErrorMessage(OneLine(ErrorMessage)),
      FForceReconnect(ForceReconnect),
      FServerAnswered(ServerAnswered) {
  Init(AParent);
}

String TViewWebServiceConfig::ErrorText() const {
  if (FErrorMessage.empty()) return String();
  // A server that answered was reached: its answer says what went wrong.
  if (FServerAnswered) return FErrorMessage;
  return typs::TranslateKeyFmt(u"Cannot connect to web service: %s", {FErrorMessage});
}

TViewWebServiceConfig::TViewWebServiceConfig(TComponent* AOwner, TWinControl* AParent) : TRichContentControl(AOwner) {
  Init(AParent);
}

void TViewWebServiceConfig::Init(TWinControl* AParent) {
  FMainWindow = AParent;
  SetParent(AParent);
  SetAlign(TAlign::alClient);
  SetParentColor(false);
  SetColor(clWhite);
  FError = !FErrorMessage.empty();
  FServerChanged = false;
  if (TWSInstance* client = GetWebService()) {
    FUrl = client->Url();
    FIgnoreAutoProxy = client->IgnoreAutoProxy();
  } else {
    // The user's own file only: an address of the machine-wide file that
    // failed is not proposed again.
    const String file = GetConnectionSettings() ? GetConnectionSettings()->FileName() : typs::WebServiceFileName;
    FUrl = ReadServerUrlSetting(file);
    FIgnoreAutoProxy = ReadIgnoreAutoProxySetting(file);
    // An address given for this run that failed is shown as it was given,
    // to be mended, rather than one the person did not try.
    const String given = GetUrlFromCommandLine();
    if (!given.empty()) FUrl = given;
  }
  FSave = false;
  BuildContent();
  if (CanFocus()) SetFocus();
}

void TViewWebServiceConfig::BuildContent() {
  TFlow* flow = Flow();
  flow->Clear();
  FUrlEdit = nullptr;
  FSaveCB = FIgnoreAPCB = nullptr;
  FConnectButton = FCancelButton = nullptr;
  FViewLogLink = nullptr;
  flow->Padding = RECT{8, 16, 8, 16};
  flow->BkColor = 0xFFFFFF;
  new TSpringBlock(flow);

  TParagraph* p = flow->CreateParagraph();
  p->Align = caCenter;
  uni::TUniImageList* images = SharedImageLists().DeviceImagesLarge.get();
  const int size = images ? images->ItemWidth() : 64;
  auto* image = new TInlineImage(p, size, images ? images->ItemHeight() : 64);
  if (images) {
    image->SetImageList(images);
    image->SetImageIndex(images->FindIndex("db-connection_black"));
  }
  image->SetOpacity(128);

  CreateTitleSimplePara(flow, typs::TranslateKey(u"Web Service Configuration"))->Align = caCenter;

  if (!FConnectingTo.empty()) {
    // What the view waits for, in place of what went wrong before.
    CreateInfoBox(flow,
                  typs::TranslateKeyFmt(u"Connecting to %s\u2026 (Escape gives it up)",
                                        {platform::net::MaskUserInfo(FConnectingTo)}),
                  win::RGB(173, 216, 230));
  } else if (!FErrorMessage.empty()) {
    TParagraph* box = CreateInfoBox(flow, ErrorText(), win::RGB(255, 215, 0));
    box->Add(u"\n");
    TInlineText* log = box->Add(typs::TranslateKey(u"View error log"));
    FViewLogLink = new TLink(flow);
    FViewLogLink->FOnClick = [this](TObject*) { PostToMainForm(UM_SHOW_LOG_WINDOW, 0); };
    log->SetLink(FViewLogLink);
  }

  TTable* table = flow->CreateTable();
  table->TableAlign = caCenter;
  TTableCell* cell = table->Body()->CreateRow()->CreateCell();
  cell->CreateParagraph()->Add(typs::TranslateKey(u"{prompt}Address:"));
  p = cell->CreateParagraph();
  p->SpaceAfter = 8;
  FUrlEdit = new TInlineEdit(p);
  FUrlEdit->SetWidth(200);
  FUrlEdit->SetText(FUrl);
  // Escape in the address box is the view's Cancel as well.
  if (TEdit* box = FUrlEdit->EditControl())
    box->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
      if (Key == win::VK_ESCAPE && Shift == 0) KeyDown(Key, Shift);
    };
  auto* editLink = new TEditLink(flow, FUrlEdit);
  editLink->FOnProcessKey = [this](TObject*, uint16_t Key, TEditLink::TAction& Action) {
    if (Key != win::VK_RETURN) return;
    Action = TEditLink::TAction::None;
    Connect();
  };

  p = cell->CreateParagraph();
  p->SpaceAfter = 8;
  FSaveCB = new TInlineCheckBox(p);
  FSaveCB->SetState(cbChecked);
  AddCheckBoxLabel(p, FSaveCB, typs::TranslateKey(u"Use this address next time"));

  p = cell->CreateParagraph();
  p->SpaceAfter = 8;
  FIgnoreAPCB = new TInlineCheckBox(p);
  FIgnoreAPCB->SetState(FIgnoreAutoProxy ? cbChecked : cbUnchecked);
  AddCheckBoxLabel(p, FIgnoreAPCB, typs::TranslateKey(u"Ignore auto proxy settings"));

  p = flow->CreateParagraph();
  p->Align = caCenter;
  p->SpaceBefore = 8;
  p->SpaceAfter = 4;
  FConnectButton = CreateInlineButton(p, typs::TranslateKey(u"[action]Connect"), 50, [this](TObject*) { Connect(); });
  if (!FConnectingTo.empty() && FConnectButton->Link()) FConnectButton->Link()->SetEnabled(false);
  if (!FError) {
    p->Add(u" ");
    FCancelButton = CreateInlineButton(p, typs::TranslateKey(u"[action]Cancel"), 0, [this](TObject*) { Cancel(); });
    // While the view waits, Escape gives the wait up; a click is not taken.
    if (!FConnectingTo.empty() && FCancelButton->Link()) FCancelButton->Link()->SetEnabled(false);
  }
  new TSpringBlock(flow);
  new TSpringBlock(flow);
  InvalidateLayout();
}

void TViewWebServiceConfig::PostToMainForm(unsigned Msg, uintptr_t WParam) {
  if (FMainWindow && FMainWindow->HandleAllocated()) win::PostMessageW(FMainWindow->Handle(), Msg, WParam, 0);
}

void TViewWebServiceConfig::Connect() {
  if (!FConnectingTo.empty()) return;  // one attempt at a time
  FUrl = FUrlEdit ? FUrlEdit->Text() : FUrl;
  FSave = FSaveCB && FSaveCB->State() == cbChecked;
  FIgnoreAutoProxy = FIgnoreAPCB && FIgnoreAPCB->State() == cbChecked;
  uni::BeginLongOperationWithMessage(typs::TranslateKey(u"Testing connection"));
  std::unique_ptr<TWSInstance> fresh;
  bool givenUp = false;
  try {
    try {
      ClearQuickCollectionLocations();
      TConnectionSettings limits = ReadConnectionSettings(GetConnectionSettings(), FUrl);
      fresh = std::make_unique<TWSInstance>(FUrl, FIgnoreAutoProxy, 0, ConnectionLimits(limits), false);
      TWSInstance* client = fresh.get();
      givenUp = !WaitOn(*client, [client] { client->Probe(); });
      if (givenUp) throw TGivenUp();
      TWSInstance* old = GetWebService();
      if (old && (old->Url() != fresh->Url() || old->IgnoreAutoProxy() != FIgnoreAutoProxy || FForceReconnect)) {
        SetSignedInUser(nullptr);
        try {
          old->LogoutOfWebService();
        } catch (platform::net::EIdSocketError&) {
        } catch (EWebServiceError&) {
          // The old server may be gone: its sign-in ends with it.
        }
        ReplaceWebService(nullptr);
      }
      if (GetWebService()) {
        FServerChanged = false;
      } else {
        ReplaceWebService(std::move(fresh));
        FServerChanged = true;
      }
      if (FSave) {
        if (typs::TSettingsManager* settings = GetConnectionSettings()) {
          // The connection stands either way; the person is told (once the
          // main view shows) that the address is for this run only.
          try {
            // Saved as part of Connect, which the person waits for anyway:
            // a refusal is told with what it means here.
            typs::TSettingsBatch batch(settings);
            settings->SetSetting(u"connection", u"url", FUrl);
            settings->SetSetting(u"connection", u"ignore-auto-proxy", FIgnoreAutoProxy ? u"-1" : u"0");
            settings->SaveToDisk();
          } catch (const platform::rtl::EIniFileException& e) {
            // The fault in the words the start uses for it, and what it
            // means here.
            typs::ReportFileTrouble(e.Message() + u" " +
                                    typs::TranslateKey(u"[err]The address is used for this run only."));
          }
        }
      }
      PostToMainForm(UM_CONNECTED, FServerChanged || FForceReconnect ? 1 : 0);
      FForceReconnect = false;
      FErrorMessage.clear();
    } catch (const TGivenUp&) {
      // Nothing changed: the client in use (if any) stays. The view says so.
    } catch (platform::net::EIdException& e) {
      platform::rtl::TVarRec args[] = {FUrl, e.Message()};
      String details = platform::rtl::Format(u"url: \"%s\", error: %s", args);
      if (!e.Details().empty()) details += u"\r\n" + e.Details();
      typs::WriteLogEntry(typs::llWarn, u"web-config", u"Could not connect to web service.", details);
      FErrorMessage = OneLine(e.Message());
      FServerAnswered = dynamic_cast<platform::net::EIdHTTPProtocolException*>(&e) != nullptr;
    }
  } catch (...) {
    uni::EndLongOperation();
    throw;
  }
  uni::EndLongOperation();
  fresh.reset();
  BuildContent();
}

bool TViewWebServiceConfig::WaitOn(TWSInstance& client, const std::function<void()>& work) {
  {
    // The view says whom it waits on meanwhile, with its buttons out of
    // use; Escape, or closing the window, gives the wait up at once, as at
    // sign-in.
    struct TShowing {
      TViewWebServiceConfig& View;
      ~TShowing() { View.FConnectingTo.clear(); }
    } showing{*this};
    FConnectingTo = client.Url();
    BuildContent();
    if (HandleAllocated()) win::UpdateWindow(Handle());
    win::TGiveUpWhileBlocked giveUp(FMainWindow && FMainWindow->HandleAllocated() ? FMainWindow->Handle() : nullptr,
                                    nullptr, [&client] { client.Cancel(); });
    try {
      work();
      return true;
    } catch (const platform::rtl::Exception&) {
      if (giveUp.GivenUp() == win::TGiveUp::None) {
        BuildContent();
        throw;
      }
    }
  }
  // A cancel that came as the wait ended must not end the next exchange.
  client.ClearCancel();
  SayGivenUp(client.Url());
  BuildContent();
  return false;
}

void TViewWebServiceConfig::SayGivenUp(const String& url) {
  const String address = platform::net::MaskUserInfo(url);
  typs::WriteLogEntry(typs::llInfo, u"web-config", u"Connecting was given up.", u"url: " + address);
  FErrorMessage = typs::TranslateKeyFmt(u"Connecting to %s was given up.", {address});
  FServerAnswered = false;
}

void TViewWebServiceConfig::Cancel() {
  FServerChanged = false;
  PostToMainForm(UM_CONNECTED, 0);
}

void TViewWebServiceConfig::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Keys of the view itself; a focused button or link keeps its own Enter.
  TLink* focused = Flow()->FocusedLink();
  if (Key == win::VK_ESCAPE && Shift == 0) {
    // Without the button there is nothing to cancel: an error sent the user here.
    if (FCancelButton) {
      Key = 0;
      Cancel();
    }
    return;
  }
  if (Key == win::VK_RETURN && Shift == 0 && !focused) {
    Key = 0;
    Connect();
    return;
  }
  TRichContentControl::KeyDown(Key, Shift);
}

}  // namespace velmora
