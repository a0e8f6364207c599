// The cache of finished legacy (version 3) packages: one folder per data
// server and revision, holding "templates.zip" and the folder "images", from
// which the memory-stick writer copies the package.
#pragma once

#include "velmora/devices/v3_package_files.h"
#include "velmora/services/dm_revisions.h"

namespace velmora {

class TRevisionV3 {
 public:
  explicit TRevisionV3(const TRevision& ARevision) : FRevision(ARevision) {}

  // Builds the package of the downloaded revision (ERevisionV3Error when it
  // is not downloaded or is corrupt) and installs it in the revision's
  // package folder, replacing what is there.
  void Generate();
  static void Generate(const TRevision& ARevision);

  // <cache>/revisions-v3/<server>/revision-<id>
  static String GetPath(const TRevision& ARevision);
  // Both items present, built from the revision's file of that checksum.
  static bool IsAvailable(const TRevision& ARevision);
  static bool IsAvailableAt(StringView APackageDir);

  // Moves a built package ("templates.zip" and "images" in ABuildDir) into
  // APackageDir, replacing a package or half package there. The old zip goes
  // first and the new one comes last, so the folder is never seen holding
  // both items of different builds. ERevisionV3Error when a move fails.
  static void InstallBuiltPackage(StringView ABuildDir, StringView APackageDir);

 private:
  TRevision FRevision;
};

}  // namespace velmora
