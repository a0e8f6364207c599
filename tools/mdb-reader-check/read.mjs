// Reads every table (system tables too) of an Access file with the npm
// package mdb-reader and prints them as one JSON object:
//   { "<table>": { "rowCount": n, "columns": [{name, type, size}], "rows": [{...}] } }
// Dates are printed as ISO texts, binary values as hex.
// Usage: node read.mjs <file.mdb>
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const reader = new MDBReader(readFileSync(process.argv[2]));
const out = { password: reader.getPassword(), sortOrder: reader.getDefaultSortOrder(), tables: {} };
for (const name of reader.getTableNames({ normalTables: true, systemTables: true })) {
  const table = reader.getTable(name);
  const rows = table.getData().map((row) => {
    const plain = {};
    for (const [key, value] of Object.entries(row)) {
      if (value instanceof Date) plain[key] = value.toISOString();
      else if (value instanceof Uint8Array) plain[key] = Buffer.from(value).toString("hex");
      else plain[key] = value;
    }
    return plain;
  });
  out.tables[name] = {
    rowCount: table.rowCount,
    columns: table.getColumns().map((c) => ({ name: c.name, type: c.type, size: c.size })),
    rows,
  };
}
process.stdout.write(JSON.stringify(out, null, 1) + "\n");
