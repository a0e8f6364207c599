// The program-wide objects that the services need: the data-server client,
// the signed-in user and the settings managers of the interface and of the
// connection. The user interface keeps its own shared objects beside these
// (velmora/shell/globals.h), which also frees everything at program end.
#pragma once

#include <functional>
#include <memory>

#include "libs/typs/settings_manager.h"
#include "velmora/services/dm_users.h"
#include "velmora/services/web_service.h"

namespace velmora {

// The client every service calls; none before the shell has connected.
TWSInstance* GetWebService();
// Makes `client` the global client and owns it; the previous one is freed.
void ReplaceWebService(std::unique_ptr<TWSInstance> client);
// Makes `client` the global client without owning it (tests, short scopes);
// nullptr clears it.
void SetWebService(TWSInstance* client);
// Runs `calls` with `client` as the global client, then puts the former one
// back, still owned as before (a second user's calls in tests).
void WithWebService(TWSInstance& client, const std::function<void()>& calls);

TUser* GetSignedInUser();
// Replaces (and frees) the signed-in user; nullptr on sign-out.
void SetSignedInUser(std::unique_ptr<TUser> user);

typs::TSettingsManager* GetUISettings();
void SetUISettings(std::unique_ptr<typs::TSettingsManager> settings);
typs::TSettingsManager* GetConnectionSettings();
void SetConnectionSettings(std::unique_ptr<typs::TSettingsManager> settings);

// The server address and proxy flag the connection settings hold (section
// "connection": "url", default "https://127.0.0.1"; "ignore-auto-proxy",
// default False). `commandLineUrl`, when not empty, wins over the file.
// The limits of the exchange are there too, with the client's defaults:
// "stall-timeout-ms" (no byte moved for this long ends a transfer),
// "request-timeout-ms" (the whole time of one XML call),
// "max-xml-response-mb" (the largest XML answer read into memory),
// "min-download-rate" (bytes per second a download must keep up on
// average) and "min-download-rate-window-ms" (over how long).
struct TConnectionSettings {
  String Url;
  bool IgnoreAutoProxy = false;
  int32_t StallTimeoutMs = TWSInstance::DefaultStallTimeout;
  int32_t RequestTimeoutMs = TWSInstance::DefaultRequestTimeout;
  int32_t MaxXmlResponseMb = static_cast<int32_t>(TWSInstance::DefaultMaxXmlResponseSize >> 20);
  int32_t MinDownloadRate = TWSInstance::DefaultMinDownloadRate;
  int32_t MinDownloadRateWindowMs = TWSInstance::DefaultMinDownloadRateWindow;
};
TConnectionSettings ReadConnectionSettings(const typs::TSettingsManager* settings, StringView commandLineUrl);
// The limits of the settings, for a new client (values of 0 or less keep
// the client's defaults; a minimum download rate of 0 turns it off).
TWSLimits ConnectionLimits(const TConnectionSettings& settings);

// Program end comes in two halves, so that the user interface can free its
// own shared objects between them: first the client, then the signed-in
// user; later the interface settings, then the connection settings.
void FinalizeSessionGlobals();
void FinalizeSettingsGlobals();

}  // namespace velmora
