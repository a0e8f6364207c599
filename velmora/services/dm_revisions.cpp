/*
 * Reads one revision element into a TRevision, with a default standing in for each child that is
 * absent.
 */
#include "velmora/services/dm_revisions.h"

#include "libs/common/xml_child_values.h"

namespace velmora {

using namespace platform::rtl;

TRevision ReadRevisionNode(const common::TXmlNode* node) {
  TRevision revision;
  revision.Id = common::GetChildInteger(node, u"id", 0);
  revision.Name = common::GetChildString(node, u"name", u"");
  String created = common::GetChildString(node, u"created", u"");
  // The server writes "2024-05-06 13:45:00"; ISO 8601 wants the "T".
  if (created.size() > 11 && created[10] == u' ') created[10] = u'T';
  // On failure the field is set outright, so no partly converted date can remain in it.
  if (!TryISO8601ToDate(created, revision.Created, true)) revision.Created = 0;
  revision.Md5 = StringToUtf8(common::GetChildString(node, u"md5", u""));
  return revision;
}

}  // namespace velmora
