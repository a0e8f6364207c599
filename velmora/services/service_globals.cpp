#include "velmora/services/service_globals.h"

namespace velmora {

namespace {

struct TServiceGlobals {
  std::unique_ptr<TWSInstance> OwnedWebService;
  TWSInstance* WebService = nullptr;
  std::unique_ptr<TUser> SignedInUser;
  std::unique_ptr<typs::TSettingsManager> UISettings;
  std::unique_ptr<typs::TSettingsManager> ConnectionSettings;

  ~TServiceGlobals() {
    FinalizeSession();
    FinalizeSettings();
  }
  void FinalizeSession() {
    WebService = nullptr;
    OwnedWebService.reset();
    SignedInUser.reset();
  }
  void FinalizeSettings() {
    UISettings.reset();
    ConnectionSettings.reset();
  }
};

TServiceGlobals& Globals() {
  static TServiceGlobals globals;
  return globals;
}

}  // namespace

TWSInstance* GetWebService() { return Globals().WebService; }

void ReplaceWebService(std::unique_ptr<TWSInstance> client) {
  Globals().WebService = client.get();
  Globals().OwnedWebService = std::move(client);
}

void SetWebService(TWSInstance* client) {
  if (client != Globals().OwnedWebService.get()) Globals().OwnedWebService.reset();
  Globals().WebService = client;
}

void WithWebService(TWSInstance& client, const std::function<void()>& calls) {
  struct TRestore {
    TWSInstance* Former = Globals().WebService;
    ~TRestore() { Globals().WebService = Former; }
  } restore;
  Globals().WebService = &client;
  calls();
}

TUser* GetSignedInUser() { return Globals().SignedInUser.get(); }
void SetSignedInUser(std::unique_ptr<TUser> user) { Globals().SignedInUser = std::move(user); }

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
  if (settings) {
    result.StallTimeoutMs = settings->GetSetting(u"connection", u"stall-timeout-ms", result.StallTimeoutMs);
    result.RequestTimeoutMs = settings->GetSetting(u"connection", u"request-timeout-ms", result.RequestTimeoutMs);
    result.MaxXmlResponseMb = settings->GetSetting(u"connection", u"max-xml-response-mb", result.MaxXmlResponseMb);
    result.MinDownloadRate = settings->GetSetting(u"connection", u"min-download-rate", result.MinDownloadRate);
    result.MinDownloadRateWindowMs =
        settings->GetSetting(u"connection", u"min-download-rate-window-ms", result.MinDownloadRateWindowMs);
  }
  if (!commandLineUrl.empty()) result.Url = commandLineUrl;
  return result;
}

TWSLimits ConnectionLimits(const TConnectionSettings& settings) {
  TWSLimits limits;
  if (settings.StallTimeoutMs > 0) limits.StallTimeout = settings.StallTimeoutMs;
  if (settings.RequestTimeoutMs > 0) limits.RequestTimeout = settings.RequestTimeoutMs;
  if (settings.MaxXmlResponseMb > 0) limits.MaxXmlResponseSize = int64_t{settings.MaxXmlResponseMb} << 20;
  // 0 turns the minimum rate off; below 0 keeps the default.
  if (settings.MinDownloadRate >= 0) limits.MinDownloadRate = settings.MinDownloadRate;
  if (settings.MinDownloadRateWindowMs > 0) limits.MinDownloadRateWindow = settings.MinDownloadRateWindowMs;
  return limits;
}

void FinalizeSessionGlobals() { Globals().FinalizeSession(); }
void FinalizeSettingsGlobals() { Globals().FinalizeSettings(); }

}  // namespace velmora
