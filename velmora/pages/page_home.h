// The home page: the first page after connecting. The product's title over
// the background picture, links to the most used pages, the program's and
// the data server's versions and address and, when the data server runs on
// this computer, whether its own configuration is ready for the units.
#pragma once

#include <memory>
#include <string>

#include "libs/g32/g32_pixmaps.h"
#include "velmora/pages/page_base.h"

namespace velmora {

// The local data server's configuration file: below the machine-wide
// program-data folder, korvanthe/qov2/qov-server.json.
String LocalServerConfigFileName();

// The member "url" of the object member "server" of the configuration's
// bytes (UTF-16 by its byte-order mark, else UTF-8); false when it has no
// such text. Bytes that are no JSON raise an exception "Invalid JSON".
bool ReadLocalServerUrl(const std::string& Bytes, String& Url);

class THomePage : public TLandingPage {
  VELMORA_PAGE_CLASS(THomePage)

 public:
  ~THomePage() override;
  void Build() override;

  layout::TRichContentControl* Content() const { return FContent; }
  const g32::TG32Pixmap* Background() const { return FBackground.get(); }

 private:
  void AddLocalServerNotes(layout::TFlow* Flow);

  std::shared_ptr<g32::TG32Pixmap> FBackground;
  layout::TRichContentControl* FContent = nullptr;  // owned by the page
};

}  // namespace velmora
