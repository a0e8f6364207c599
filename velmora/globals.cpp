/*
 * Holds the objects the whole program shares in one static, built on first use, and hands them out
 * as raw pointers. The setters that take a unique_ptr destroy the previous object, and
 * FinalizeGlobals empties everything, so a pointer from a getter must not be kept across either
 * call. The pointer getters answer null before anything is set and after finalization. Nothing
 * here locks.
 */
#include "velmora/globals.h"

namespace velmora {

namespace {

struct TGlobals {
  std::unique_ptr<TWSInstance> OwnedWebService;
  TWSInstance* WebService = nullptr;
  std::unique_ptr<TUser> SignedInUser;
  TSharedImageLists ImageLists;
  std::unique_ptr<typs::TSettingsManager> UISettings;
  std::unique_ptr<typs::TSettingsManager> ConnectionSettings;

  ~TGlobals() { Finalize(); }
  void Finalize() {
    // Cleared before the owned client is destroyed, so that GetWebService answers null during its
    // destruction.
    WebService = nullptr;
    OwnedWebService.reset();
    SignedInUser.reset();
    for (auto* list : {&ImageLists.ProjectImagesSmall, &ImageLists.ProjectImagesMedium,
                       &ImageLists.ToolbarImagesSmall, &ImageLists.DeviceImagesMedium, &ImageLists.DeviceImagesLarge,
                       &ImageLists.UserImagesMedium, &ImageLists.UserImagesSmall, &ImageLists.LockImages})
      list->reset();
    UISettings.reset();
    ConnectionSettings.reset();
  }
};

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

}  // namespace

TWSInstance* GetWebService() { return Globals().WebService; }

void ReplaceWebService(std::unique_ptr<TWSInstance> client) {
  // The pointer is read before the move below, which leaves client empty and destroys the previous
  // client.
  Globals().WebService = client.get();
  Globals().OwnedWebService = std::move(client);
}

void SetWebService(TWSInstance* client) {
  // Passing the client already owned keeps it owned. Any other pointer, null included, destroys
  // the owned one and is itself never deleted here.
  if (client != Globals().OwnedWebService.get()) Globals().OwnedWebService.reset();
  Globals().WebService = client;
}

TUser* GetSignedInUser() { return Globals().SignedInUser.get(); }
void SetSignedInUser(std::unique_ptr<TUser> user) { Globals().SignedInUser = std::move(user); }

TSharedImageLists& SharedImageLists() { return Globals().ImageLists; }

typs::TSettingsManager* GetUISettings() { return Globals().UISettings.get(); }
void SetUISettings(std::unique_ptr<typs::TSettingsManager> settings) { Globals().UISettings = std::move(settings); }
typs::TSettingsManager* GetConnectionSettings() { return Globals().ConnectionSettings.get(); }
void SetConnectionSettings(std::unique_ptr<typs::TSettingsManager> settings) {
  Globals().ConnectionSettings = std::move(settings);
}

TConnectionSettings ReadConnectionSettings(const typs::TSettingsManager* settings, StringView commandLineUrl) {
  TConnectionSettings result;
  result.Url = settings ? settings->GetSetting(u"connection", u"url", u"https://127.0.0.1") : u"https://127.0.0.1";
  result.IgnoreAutoProxy = settings ? settings->GetSetting(u"connection", u"ignore-auto-proxy", false) : false;
  // The command line overrides the address only; the proxy choice still comes from the settings.
  if (!commandLineUrl.empty()) result.Url = commandLineUrl;
  return result;
}

void FinalizeGlobals() { Globals().Finalize(); }

}  // namespace velmora
