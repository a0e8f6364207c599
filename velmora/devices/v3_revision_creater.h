// The rows of the legacy (version 3) template database, taken from a
// revision document: groups, weld parts, their welds, pictures with markers
// and inspection orders, executed as statements with named parameters.
#pragma once

#include <map>
#include <memory>
#include <variant>

#include "libs/common/xml_dom.h"
#include "platform/ado/ado_database.h"
#include "platform/rtl/rtl_convert.h"
#include "velmora/devices/v3_package_files.h"

namespace velmora {

using TV3Value = std::variant<String, int32_t, double>;
using TV3Params = std::vector<std::pair<String, TV3Value>>;

// What the builder needs of the database: a statement with its named
// parameters ("uid" for ":uid"), raising on any refusal.
class IV3Database {
 public:
  virtual ~IV3Database() = default;
  virtual void Execute(StringView ASql, const TV3Params& AParams) = 0;
};

// The statements on the legacy database's tables, with Jet's checks.
class TV3Database : public IV3Database {
 public:
  void Execute(StringView ASql, const TV3Params& AParams) override;
  const platform::ado::TDatabase& Database() const { return FDatabase; }

 private:
  platform::ado::TDatabase FDatabase;
};

// The revision file is gzip-compressed XML with the root "templates": it is
// unpacked to a temporary file that is removed again before this returns.
// EReadError, saying why, when it cannot be unpacked (broken, cut short or
// larger than the unpacking cap).
std::unique_ptr<common::TXmlDocument> LoadV3RevisionDocument(StringView ARevisionFile);

// Runs the schema statements and the two db_info rows for the data server.
void CreateV3Schema(IV3Database& ADatabase, const platform::rtl::TGUID& AWebServiceId);

// Fills the tables from the document. Only weld parts are written, and
// with them only their own welds, pictures, markers and orders.
void WriteV3Tables(const common::TXmlNode* ARoot, IV3Database& ADatabase);

// Builds the legacy package of a downloaded revision in the build folder
// <cache>/revisions-v3/tmp: "templates.mdb" with the side files, zipped
// into "templates.zip", and the folder "images".
class TV3RevisionCreater {
 public:
  TV3RevisionCreater(StringView ARevisionFileName, StringView ACacheDir, const platform::rtl::TGUID& AWebServiceId);
  // Returns true and the build folder; every failure raises, and the
  // partly built folder is removed.
  bool Generate(String& ARevisionFilePath);
  const String& BuildPath() const { return FBuildPath; }

 private:
  // The database, the side files, the images and the zip in the prepared
  // build folder; the connection is closed again when this returns.
  void Build();

  String FBuildPath;
  String FRevisionFileName;
  platform::rtl::TGUID FWebServiceId;
};

}  // namespace velmora
