// The full-window view through which the user chooses the data server: the
// address and the proxy flag, Connect and Cancel, and the error that sent
// the user here. Connect replaces the data-server client when the address
// or the proxy flag changed or a reconnect is forced (which signs the user
// out), and tells the main form by UM_CONNECTED. Also the two readers of the
// connection settings file that work without a settings store.
#pragma once

#include <functional>

#include "libs/layoutengine/src/layout_richcontrol.h"

namespace velmora {

class TWSInstance;

using platform::rtl::String;
using platform::rtl::StringView;

// [connection] "url" of the INI file, "https://127.0.0.1" when absent.
String ReadServerUrlSetting(const String& FileName);
// [connection] "ignore-auto-proxy" of the INI file as a Boolean text, false
// when absent or no Boolean.
bool ReadIgnoreAutoProxySetting(const String& FileName);

class TViewWebServiceConfig : public layout::TRichContentControl {
 public:
  // With an error message the view offers no Cancel; the first CR LF of the
  // message becomes ": ". `ServerAnswered`: the error is the server's
  // answer, not a connection that failed.
  TViewWebServiceConfig(platform::vcl::TComponent* AOwner, platform::vcl::TWinControl* AParent,
                        const String& ErrorMessage, bool ForceReconnect, bool ServerAnswered = false);
  TViewWebServiceConfig(platform::vcl::TComponent* AOwner, platform::vcl::TWinControl* AParent);

  void Connect();
  void Cancel();
  // Runs `work`, a wait on the server `client` (its first answer, or what
  // the main view reads once this view is left), while the view shows
  // whom it waits on; Escape, or closing the window, gives the wait up at
  // once. False when given up: the view then says so and stays, and the
  // client's exchanges go on afterwards. The work's own failures pass on.
  bool WaitOn(TWSInstance& client, const std::function<void()>& work);

  const String& Url() const { return FUrl; }
  bool Save() const { return FSave; }
  bool Error() const { return FError; }
  const String& ErrorMessage() const { return FErrorMessage; }
  // The error as the view shows it; empty without one.
  String ErrorText() const;
  bool ServerChanged() const { return FServerChanged; }
  bool IgnoreAutoProxy() const { return FIgnoreAutoProxy; }
  bool ForceReconnect() const { return FForceReconnect; }
  layout::TInlineEdit* UrlEdit() const { return FUrlEdit; }
  layout::TInlineCheckBox* SaveCB() const { return FSaveCB; }
  layout::TInlineCheckBox* IgnoreAPCB() const { return FIgnoreAPCB; }
  layout::TInlineButton* ConnectButton() const { return FConnectButton; }
  layout::TInlineButton* CancelButton() const { return FCancelButton; }
  layout::TLink* ViewLogLink() const { return FViewLogLink; }
  // The address a Connect in progress tries, empty when none is.
  const String& ConnectingTo() const { return FConnectingTo; }

 protected:
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;

 private:
  void Init(platform::vcl::TWinControl* AParent);
  void BuildContent();
  void PostToMainForm(unsigned Msg, uintptr_t WParam);
  // Says and logs that waiting on `address` was given up.
  void SayGivenUp(const String& address);

  String FUrl;
  bool FSave = false;
  bool FError = false;
  layout::TInlineEdit* FUrlEdit = nullptr;
  layout::TInlineCheckBox* FSaveCB = nullptr;
  layout::TInlineCheckBox* FIgnoreAPCB = nullptr;
  String FErrorMessage;
  bool FServerChanged = false;
  bool FIgnoreAutoProxy = false;
  bool FForceReconnect = false;
  bool FServerAnswered = false;
  layout::TInlineButton* FConnectButton = nullptr;
  layout::TInlineButton* FCancelButton = nullptr;
  layout::TLink* FViewLogLink = nullptr;
  platform::vcl::TWinControl* FMainWindow = nullptr;
  // The address a Connect waits on, empty when none does.
  String FConnectingTo;
  struct TGivenUp {};
};

}  // namespace velmora
