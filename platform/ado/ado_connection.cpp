#include "platform/ado/ado_connection.h"

#include "platform/ado/ado_jet_file.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace platform::ado {

using namespace platform::rtl;

String DataSourceOf(StringView AConnectionString) {
  String provider, source;
  size_t i = 0;
  const StringView s = AConnectionString;
  while (i < s.size()) {
    const size_t eq = s.find(u'=', i);
    if (eq == StringView::npos) break;
    const String key = Trim(s.substr(i, eq - i));
    size_t j = eq + 1;
    String value;
    if (j < s.size() && s[j] == u'"') {
      const size_t close = s.find(u'"', j + 1);
      if (close == StringView::npos) break;
      value = String(s.substr(j + 1, close - j - 1));
      j = close + 1;
    }
    const size_t semi = s.find(u';', j);
    if (value.empty()) value = Trim(s.substr(j, semi == StringView::npos ? StringView::npos : semi - j));
    if (SameText(key, u"Provider")) provider = value;
    if (SameText(key, u"Data Source")) source = value;
    if (semi == StringView::npos) break;
    i = semi + 1;
  }
  if (!SameText(provider, u"Microsoft.Jet.OLEDB.4.0"))
    throw EDatabaseError(Format(u"Provider cannot be found (%s).", {String(AConnectionString)}));
  if (source.empty()) throw EDatabaseError(Format(u"No data source in \"%s\".", {String(AConnectionString)}));
  return source;
}

void TCatalog::Create(StringView AConnectionString) {
  const String file = DataSourceOf(AConnectionString);
  if (FileExists(file)) throw EDatabaseError(Format(u"Database already exists (%s).", {file}));
  WriteJetFile(TDatabase{}, file);
}

TConnection::~TConnection() = default;

void TConnection::Open(StringView AConnectionString) {
  const String file = DataSourceOf(AConnectionString);
  const RawByteString bytes = FileExists(file) ? ReadAllBytes(file) : RawByteString{};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!IsJet4Header(data, bytes.size()))
    throw EDatabaseError(Format(u"\"%s\" is not a Jet 4 database.", {file}));
  // A new database is exactly what an empty one is built as.
  if (bytes.size() != BuildJetFile(TDatabase{}, 0).size())
    throw EDatabaseError(Format(u"The database \"%s\" holds tables and cannot be opened.", {file}));
  FFileName = file;
  FDatabase = TDatabase{};
}

void TConnection::Execute(StringView ASql, const TParameters& AParams) {
  if (!Connected()) throw EDatabaseError(u"Operation is not allowed when the object is closed.");
  FDatabase.Execute(ASql, AParams);
}

void TConnection::Close() {
  if (!Connected()) return;
  const String file = FFileName;
  FFileName.clear();
  WriteJetFile(FDatabase, file);
}

}  // namespace platform::ado
