// Reads a Jet file with mdb-reader and prints JSON for the tests:
//   node dump.mjs FILE            -> {"tables": ["name", ...]}
//   node dump.mjs FILE TABLE      -> {"columns": [...], "rows": [[...], ...]}
// Values: strings as they are, null as null, everything else as its JSON form.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [file, table] = process.argv.slice(2);
if (!file) {
  console.error("usage: node dump.mjs FILE [TABLE]");
  process.exit(2);
}
const reader = new MDBReader(readFileSync(file));
if (!table) {
  process.stdout.write(JSON.stringify({ tables: reader.getTableNames() }));
} else {
  const t = reader.getTable(table);
  const columns = t.getColumnNames();
  const rows = t.getData().map((row) =>
    columns.map((c) => {
      const v = row[c];
      if (v === null || v === undefined) return null;
      if (typeof v === "string") return v;
      if (v instanceof Date) return v.toISOString();
      if (Buffer.isBuffer(v)) return v.toString("hex");
      return String(v);
    })
  );
  process.stdout.write(JSON.stringify({ columns, rows, rowCount: t.rowCount }));
}
