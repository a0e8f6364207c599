// A readable outline of an XML subtree, shared by the XML tests and the
// fuzz targets that compare the trees two readings give.
#pragma once

#include <string>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_string.h"

namespace xml_test {

// Kinds, names, attributes and contents, for comparing trees with one
// EXPECT_EQ or one string comparison.
inline std::string Dump(const common::TXmlNode* node) {
  using namespace common;
  using platform::rtl::StringToUtf8;
  if (auto t = dynamic_cast<const TXmlText*>(node)) return "T(" + StringToUtf8(t->GetText()) + ")";
  if (auto r = dynamic_cast<const TXmlRawText*>(node)) return "R(" + r->RawData + ")";
  if (auto c = dynamic_cast<const TXmlCData*>(node)) return "C(" + c->GetContent() + ")";
  if (auto m = dynamic_cast<const TXmlComment*>(node)) return "M(" + m->GetText() + ")";
  std::string out = "<" + StringToUtf8(node->GetName());
  for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
    const PXmlAttribute a = node->GetAttributeItem(i);
    out += " " + StringToUtf8(a->Name) + "=[" + StringToUtf8(a->Value) + "]";
  }
  out += ">";
  for (const TXmlNode* child : node->ChildNodes) out += Dump(child);
  return out + "</>";
}

}  // namespace xml_test
