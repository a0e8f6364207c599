// Data-server calls about welds and bonds, their categories and the
// optional grid columns. Weld and bond calls are twins. Readers do not raise
// for a refusal; writers raise the exception of the kind with the server's
// text, and exchange failures pass through.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "velmora/services/dm_images.h"
#include "velmora/services/dm_locations.h"
#include "velmora/services/dm_parts.h"

namespace velmora {

// Left as passed when the server refuses; false then.
bool GetPartWelds(int32_t partId, TWelds& welds);
bool GetPartBonds(int32_t partId, TBonds& bonds);
// What a part's weld or bond page shows, from one read of the part: the
// part (as GetPart reads it), its images with thumbnails (as GetPartImages)
// and its welds or bonds. All three are left empty when the server refuses.
void GetPartWithWelds(int32_t partId, std::unique_ptr<TPart>& part, TImagesWithThumbnails& images, TWelds& welds);
void GetPartWithBonds(int32_t partId, std::unique_ptr<TPart>& part, TImagesWithThumbnails& images, TBonds& bonds);
// Cleared first; an empty id list sends nothing.
void GetWeldsById(const std::vector<int32_t>& ids, TWelds& welds);
void GetBondsById(const std::vector<int32_t>& ids, TBonds& bonds);
// Cleared first, empty on refusal.
void GetWeldCategories(TLocationCategories& categories);
void GetBondCategories(TLocationCategories& categories);
void ReadColumns(TLocationType type, TLocationOptionalColumns& columns);

void CreateWeld(int32_t partId, StringView name, int32_t refId, TWeld& weld);
void CreateBond(int32_t partId, StringView name, int32_t refId, TBond& bond);
void AddWeld(int32_t partId, const TWeld& weld, TWeld& stored);
void AddBond(int32_t partId, const TBond& bond, TBond& stored);
// Sends the entries that are not empty; True when the server stored every
// entry sent. False, and nothing sent, when every entry is empty.
bool ImportWelds(int32_t partId, const TWelds& welds);
bool ImportBonds(int32_t partId, const TBonds& bonds);
// As the imports; `stored` has one entry per given entry, read from the
// answer for the entries sent (in order) and empty for the empty ones.
void ImportWeldsAndRead(int32_t partId, const TWelds& welds, TWelds& stored);
void ImportBondsAndRead(int32_t partId, const TBonds& bonds, TBonds& stored);
// withComment false leaves every record's comment as the server has it.
void UpdateWeld(const TWelds& welds, bool withComment = true);
void UpdateBond(const TBonds& bonds, bool withComment = true);
void NewLocations(TLocationType type, int32_t partId, const std::vector<String>& names);
void DeleteLocationsById(TLocationType type, const std::vector<int32_t>& ids);
// Parallel arrays; exchanges front and back where they differ.
void FlipLocationStacks(TLocationType type, const std::vector<int32_t>& ids, const std::vector<int32_t>& fronts,
                        const std::vector<int32_t>& backs);
// Welds only; an entry with a negative minimum or target is left out.
void UpdateNuggetSizes(TLocationType type, const std::vector<int32_t>& ids, const std::vector<int32_t>& mins,
                       const std::vector<int32_t>& targets);
void UpdateLocationsField(TLocationType type, const std::vector<int32_t>& ids, StringView fieldName, StringView value);
// Each location with fields of its own, as (field, text the server takes):
// one request; the server keeps every field a location's entry does not
// name. Nothing is sent without an entry.
struct TLocationFieldValues {
  int32_t Id = 0;
  std::vector<std::pair<String, String>> Fields;
};
void UpdateLocationFieldValues(TLocationType type, const std::vector<TLocationFieldValues>& locations);

// Category with id 0 is created. A save whose answer has no Category leaves
// category.Id at -1. Every category refusal raises EWeldCategoryUpdateFailed.
void SaveWeldCategory(int32_t id, StringView name, uint32_t color, TLocationCategory& category);
void SaveBondCategory(int32_t id, StringView name, uint32_t color, TLocationCategory& category);
void CreateWeldCategory(StringView name, uint32_t color, TLocationCategory& category);
void CreateBondCategory(StringView name, uint32_t color, TLocationCategory& category);
void DeleteWeldCategory(int32_t id);
void DeleteBondCategory(int32_t id);
void UpdateColumns(TLocationType type, int32_t id, bool visible);

}  // namespace velmora
