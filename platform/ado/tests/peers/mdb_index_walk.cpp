// Walks every index of every table of an Access file with libmdb (the
// mdbtools library) and checks it against a plain scan of the table: each
// row reached exactly once, in the order of the key. One line per index:
//   <table> <index> <entries walked> <rows> ok|<what is wrong>
// Exit status 1 when a file or table cannot be read.
// glib first: the library header includes it inside an extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using TRow = std::vector<std::string>;

// Negative, zero or positive as a goes before, with or after b in an index
// on a column of this type; 0 for types whose text does not sort.
int Compare(int AType, const std::string& a, const std::string& b) {
  switch (AType) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT: {
      const long x = std::atol(a.c_str()), y = std::atol(b.c_str());
      return x < y ? -1 : x > y;
    }
    case MDB_REPID: return std::strcmp(a.c_str(), b.c_str());
    case MDB_TEXT: return strcasecmp(a.c_str(), b.c_str());
    default: return 0;
  }
}

// Positions where the entries of an index page end.
std::vector<int> EntryEnds(const unsigned char* APage) {
  std::vector<int> ends;
  for (int bit = 0; bit < (0x1E0 - 0x1B) * 8; ++bit)
    if (APage[0x1B + bit / 8] & (1 << (bit % 8))) ends.push_back(bit);
  return ends;
}

guint32 Get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<guint32>(p[3]) << 24; }

// libmdb steps from one leaf page to the next through the pointer that Jet 3
// files keep at offset 12; Jet 4 files keep the previous page there and the
// next one at 16. So the walk is run leaf by leaf: libmdb's index functions
// read each leaf's entries, from the root down to the first leaf and then
// from each following leaf on its own.
std::string CheckIndex(MdbHandle* AMdb, MdbTableDef* ATable, MdbIndex* AIndex,
                       const std::map<std::pair<unsigned, unsigned>, TRow>& ARows, size_t& AWalked) {
  MdbHandle* walker = mdb_clone_handle(AMdb);
  std::map<std::pair<unsigned, unsigned>, int> seen;
  const TRow* previous = nullptr;
  std::string problem;
  AWalked = 0;
  // The first leaf: down the first entries from the root.
  guint32 leaf = AIndex->first_pg;
  for (int depth = 0; depth < MDB_MAX_INDEX_DEPTH; ++depth) {
    mdb_read_pg(walker, leaf);
    if (walker->pg_buf[0] != 0x03) break;
    const std::vector<int> ends = EntryEnds(walker->pg_buf);
    if (ends.empty()) return "empty node page";
    const unsigned char* end = walker->pg_buf + 0x1E0 + ends[0];
    leaf = static_cast<guint32>(end[-4]) << 24 | end[-3] << 16 | end[-2] << 8 | end[-1];
  }
  bool fromRoot = true;
  while (problem.empty()) {
    mdb_read_pg(walker, leaf);
    if (walker->pg_buf[0] != 0x04) {
      problem = "page " + std::to_string(leaf) + " is no leaf";
      break;
    }
    const size_t entries = EntryEnds(walker->pg_buf).size();
    const guint32 next = Get32(walker->pg_buf + 16);
    MdbIndex start = *AIndex;
    if (!fromRoot) start.first_pg = leaf;
    mdb_read_pg(walker, start.first_pg);
    auto chain = std::make_unique<MdbIndexChain>();
    std::memset(chain.get(), 0, sizeof(MdbIndexChain));
    guint32 page = 0;
    guint16 row = 0;
    for (size_t n = 0; n < entries; ++n) {
      if (!mdb_index_find_next(walker, &start, chain.get(), &page, &row)) {
        problem = "leaf " + std::to_string(leaf) + " ends early";
        break;
      }
      ++AWalked;
      const auto it = ARows.find({page, row});
      if (it == ARows.end()) {
        problem = "entry for no row (page " + std::to_string(page) + ", row " + std::to_string(row) + ")";
        break;
      }
      if (seen[it->first]++) {
        problem = "row reached twice";
        break;
      }
      if (previous) {
        for (unsigned k = 0; k < AIndex->num_keys && problem.empty(); ++k) {
          const int col = AIndex->key_col_num[k] - 1;
          const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(ATable->columns, col));
          const int c = Compare(column->col_type, (*previous)[col], it->second[col]);
          if (c < 0) break;
          if (c > 0) problem = "out of order at \"" + it->second[col] + "\"";
        }
      }
      previous = &it->second;
    }
    if (!next) break;
    leaf = next;
    fromRoot = false;
  }
  mdb_close(walker);
  if (problem.empty() && seen.size() != ARows.size()) problem = "rows not reached";
  return problem.empty() ? "ok" : problem;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.mdb>\n", argv[0]);
    return 2;
  }
  MdbHandle* mdb = mdb_open(argv[1], MDB_NOFLAGS);
  if (!mdb || !mdb_read_catalog(mdb, MDB_TABLE)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> names;
  for (unsigned i = 0; i < mdb->num_catalog; ++i) {
    const auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry->object_type == MDB_TABLE) names.push_back(entry->object_name);
  }
  for (const std::string& name : names) {
    MdbTableDef* table = mdb_read_table_by_name(mdb, const_cast<gchar*>(name.c_str()), MDB_TABLE);
    if (!table) {
      std::fprintf(stderr, "cannot read table %s\n", name.c_str());
      return 1;
    }
    mdb_read_columns(table);
    mdb_read_indices(table);
    // The walk tests each entry against the columns' conditions: none here.
    for (unsigned c = 0; c < table->num_cols; ++c) {
      auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
      if (!column->sargs) column->sargs = g_ptr_array_new();
      if (!column->idx_sarg_cache) column->idx_sarg_cache = g_ptr_array_new();
    }
    std::vector<std::vector<char>> buffers(table->num_cols, std::vector<char>(MDB_BIND_SIZE));
    std::vector<int> lengths(table->num_cols);
    for (unsigned c = 0; c < table->num_cols; ++c) mdb_bind_column(table, static_cast<int>(c + 1), buffers[c].data(), &lengths[c]);
    mdb_rewind_table(table);
    std::map<std::pair<unsigned, unsigned>, TRow> rows;
    while (mdb_fetch_row(table)) {
      TRow row;
      for (unsigned c = 0; c < table->num_cols; ++c) row.emplace_back(buffers[c].data(), static_cast<size_t>(lengths[c]));
      rows[{table->cur_phys_pg, table->cur_row - 1}] = row;
    }
    for (unsigned i = 0; i < table->num_idxs; ++i) {
      auto* index = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
      if (index->num_keys == 0) continue;  // a foreign key's entry, walked as its table's own index
      size_t walked = 0;
      const std::string result = CheckIndex(mdb, table, index, rows, walked);
      std::printf("%s %s %zu %zu %s\n", name.c_str(), index->name, walked, rows.size(), result.c_str());
    }
    mdb_free_tabledef(table);
  }
  mdb_close(mdb);
  return 0;
}
