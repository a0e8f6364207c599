// Data-server calls of parts and groups. Readers answer nothing or empty
// when the server refuses; writers raise EPartUpdateFailed or
// EGroupUpdateFailed with the server's text.
#pragma once

#include <memory>

#include "velmora/services/dm_parts.h"
#include "velmora/services/web_service.h"

namespace velmora {

// The longest comment of a part or a group and the longest metadata of a
// part a person types, in UTF-16 units: a note of some pages. What is longer
// is refused as typed or pasted; the server may hold more, which the pages
// show cut.
constexpr int kMaxCommentLength = 65536;
constexpr int kMaxPartMetaLength = 65536;

std::unique_ptr<TPart> GetPart(int32_t id);
void GetAllParts(TParts& parts);
std::unique_ptr<TGroup> GetGroup(int32_t id);
// Parts without index lists, with the locations of every part.
void GetAllPartsWelds(TParts& parts, TWelds& welds);
void GetAllPartsBonds(TParts& parts, TBonds& bonds);

int32_t CreatePart(StringView name, int32_t groupId, StringView measurementType, StringView meta);
int32_t CopyPart(int32_t id, int32_t groupId);
// Copies the part into its own group; a part that cannot be read raises.
int32_t DuplicatePart(int32_t id);
int32_t CreateGroup(StringView name, int32_t parentId);
int32_t CopyGroup(int32_t id);
void UpdatePartField(int32_t id, StringView field, StringView value);
void UpdateGroupField(int32_t id, StringView field, StringView value);
void DeletePart(int32_t id);
void DeleteGroup(int32_t id);

void SetPartGroup(int32_t id, int32_t groupId);
void SetPartName(int32_t id, StringView name);
void SetPartMeasurementType(int32_t id, StringView measurementType);
void SetPartMeta(int32_t id, StringView meta);
void SetPartComment(int32_t id, StringView comment);
void SetGroupParent(int32_t id, int32_t parentId);
void SetGroupName(int32_t id, StringView name);
void SetGroupComment(int32_t id, StringView comment);

// Part {name, measurement_type, meta, uid unless empty, group_id above 0}.
IWSRequestPtr BuildPartRequest(StringView name, StringView measurementType, StringView meta, const TGUID& uid,
                               int32_t groupId);
// A part element with its Image, Weld, Bond and Route children.
std::unique_ptr<TPart> ReadPartNode(const common::TXmlNode* node);

}  // namespace velmora
