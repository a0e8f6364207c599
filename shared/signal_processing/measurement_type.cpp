/*
 * Converts measurement types to and from their text keys and supplies the names and sound speeds
 * of their materials and couplants. FromString and ToString mirror each other for welds and bonds
 * on steel or aluminum through imagel; any other combination raises EConvertError. The key texts
 * are spelled out separately in the parser, the writer and the list of supported types, so a new
 * type has to be added in all three. The display functions fall back to a placeholder instead of
 * raising.
 */
#include "shared/signal_processing/measurement_type.h"

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_format.h"

namespace signal_processing {

using namespace platform::rtl;

String TValueLookup::Display(TMaterialType material) {
  switch (material) {
    case mtSteel: return typs::TranslateKey(u"[material]Steel");
    case mtAluminum: return typs::TranslateKey(u"[material]Aluminum");
    case mtBrass: return typs::TranslateKey(u"[material]Brass");
    case mtTitanium: return typs::TranslateKey(u"[material]Titanium");
  }
  // The cases cover the whole enumeration, so this is reached only by a value cast from outside
  // it.
  return u"???";
}

String TValueLookup::Display(TCouplantType couplant) {
  switch (couplant) {
    case ctImagel: return typs::TranslateKey(u"[material]Imagel");
    case ctWater: return typs::TranslateKey(u"[material]Water");
  }
  return u"???";
}

float TValueLookup::SpeedOfSound(TMaterialType material) {
  switch (material) {
    case mtAluminum: return 6320;
    case mtBrass: return 4700;
    case mtTitanium: return 6100;
    // Steel has no case of its own: 5890 serves mtSteel as well as values outside the enumeration.
    default: return 5890;
  }
}

float TValueLookup::SpeedOfSound(TCouplantType couplant) { return couplant == ctWater ? 1480 : 1900; }

void TMeasurementType::FromString(StringView key) {
  // Assigned before the key is examined, so an unknown key still resets the couplant, while
  // Subject and Material keep their old values.
  Couplant = ctImagel;
  const String k = LowerCase(Trim(key));
  if (k == u"qelt-steel") {
    Subject = msWeld, Material = mtSteel;
  } else if (k == u"qelt-aluminum") {
    Subject = msWeld, Material = mtAluminum;
  } else if (k == u"tarvo-steel") {
    Subject = msBond, Material = mtSteel;
  } else if (k == u"tarvo-aluminum") {
    Subject = msBond, Material = mtAluminum;
  } else {
    // The message quotes the normalized key: " Qelt-Brass " is reported as "qelt-brass".
    throw EConvertError(Format(u"Unknown measurement type \"%s\".", {k}));
  }
}

String TMeasurementType::ToString() const {
  // The key has no place for a couplant. Without this check a water type would be written as a key
  // that reads back as imagel.
  if (Couplant != ctImagel) throw EConvertError(u"Unsupported couplant type.");
  String result;
  switch (Subject) {
    case msWeld: result = u"qelt-"; break;
    case msBond: result = u"tarvo-"; break;
    default: throw EConvertError(u"Unsupported measurement subject.");
  }
  switch (Material) {
    case mtSteel: return result + u"steel";
    case mtAluminum: return result + u"aluminum";
    // Brass and titanium end here: they have names and speeds but no key.
    default: throw EConvertError(u"Unsupported material type.");
  }
}

String TMeasurementType::ToDisplay() const {
  switch (Subject) {
    case msWeld: return typs::TranslateKeyFmt(u"{inspection-type}Spot welds (%s)", {TValueLookup::Display(Material)});
    case msBond:
      return typs::TranslateKeyFmt(u"{inspection-type}Adhesive bonds (%s)", {TValueLookup::Display(Material)});
  }
  return u"Unknown";
}

TMeasurementType MeasurementTypeFromString(StringView key) {
  TMeasurementType result;
  result.FromString(key);
  return result;
}

TMeasurementTypes AllMeasurementTypes() {
  TMeasurementTypes result;
  // Going through the parser keeps this list consistent with it, since a key it does not know
  // would raise here.
  for (const char16_t* key : {u"qelt-steel", u"qelt-aluminum", u"tarvo-steel", u"tarvo-aluminum"}) {
    result.push_back(MeasurementTypeFromString(key));
  }
  return result;
}

}  // namespace signal_processing
