/*
 * Brings a cache file to one table layout through SQL text meant to run in order: the oldest
 * tables, then single changes to them, then the newer tables whole. CREATE TABLE IF NOT EXISTS
 * leaves an existing table as it is, so a new column reaches older files only through an ALTER
 * statement. Added columns land at the end of their table, so column positions can differ between
 * an older file and a new one, and queries have to name their columns. A table added for
 * projection rows also needs a DELETE in the reset batch of hydration.cpp, or its rows outlive a
 * reset.
 */
#include "caches/cache_schema.h"

namespace brovask {

// Run this outside a transaction: SQLite cannot switch to WAL or change synchronous inside one.
// WAL mode stays with the file, while synchronous and secure_delete belong to the connection, so a
// connection that skips this batch does not get them from here. List columns default to '[]',
// which decodes as an empty JSON list where an empty string would fail a strict read. A column
// that a migration adds to one of these tables need not be repeated here, because the migrations
// run afterwards. As outbox.payload is NOT NULL, a row whose payload moved to outbox_payloads
// holds an empty blob instead of NULL.
const std::string_view kSchemaBatch1 = R"sql(PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;
CREATE TABLE IF NOT EXISTS orders (
  order_id TEXT PRIMARY KEY,
  customer_email TEXT NOT NULL,
  amount REAL NOT NULL,
  currency TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  cancel_reason TEXT
);
CREATE TABLE IF NOT EXISTS users (
  user_id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  username TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  banned INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tenants (
  tenant_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  status TEXT NOT NULL,
  members TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS products (
  product_id TEXT PRIMARY KEY,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  price REAL NOT NULL,
  currency TEXT NOT NULL,
  deleted INTEGER NOT NULL,
  qty INTEGER NOT NULL,
  category_id TEXT,
  description TEXT,
  lead_time_days INTEGER,
  images TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS fabrics (
  fabric_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  images TEXT NOT NULL DEFAULT '[]',
  parent_id TEXT,
  price_group TEXT
);
CREATE TABLE IF NOT EXISTS fabric_variants (
  variant_id TEXT PRIMARY KEY,
  fabric_id TEXT NOT NULL,
  producer_firm_id TEXT,
  code TEXT,
  exact_color TEXT NOT NULL,
  images TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS models (
  model_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  images TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS transfers (
  transfer_id TEXT PRIMARY KEY,
  magazine TEXT NOT NULL,
  status TEXT NOT NULL,
  lines TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS movements (
  movement_id TEXT PRIMARY KEY,
  at TEXT NOT NULL,
  product_id TEXT NOT NULL,
  qty INTEGER NOT NULL,
  kind TEXT NOT NULL,
  source TEXT,
  destination TEXT
);
CREATE INDEX IF NOT EXISTS movements_product_idx ON movements (product_id);
CREATE TABLE IF NOT EXISTS report_sales (
  order_id TEXT PRIMARY KEY,
  tenant TEXT NOT NULL,
  amount REAL NOT NULL,
  currency TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS report_stock (
  stock_key TEXT PRIMARY KEY,
  qty INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS outbox (
  msg_id TEXT PRIMARY KEY,
  subject TEXT NOT NULL,
  payload BLOB NOT NULL,
  headers TEXT NOT NULL,
  created_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);
)sql";

// Order matters where statements build on each other. SQLite adds a NOT NULL column only with a
// non-null default; DEFAULT 'queued' thus makes outbox rows from before the state column pending.
// The seq update touches only rows still at 0: a catalog with rowid 3 gets seq 3, one already at 7
// keeps it. The copy into outbox_payloads needs the state column and must precede the update that
// empties payload, or pending payloads are lost. Running that pair again leaves moved rows alone:
// emptied ones fail length(payload) > 0 and copied ones meet DO NOTHING.
const std::array<std::string_view, 70> kSchemaMigrations = {
    // 1-8: orders
    "ALTER TABLE orders ADD COLUMN source TEXT",
    "ALTER TABLE orders ADD COLUMN discount_code TEXT",
    "ALTER TABLE orders ADD COLUMN discount REAL",
    "ALTER TABLE orders ADD COLUMN customer_name TEXT",
    "ALTER TABLE orders ADD COLUMN customer_phone TEXT",
    "ALTER TABLE orders ADD COLUMN payment_method TEXT",
    "ALTER TABLE orders ADD COLUMN paid_amount REAL",
    "ALTER TABLE orders ADD COLUMN paid_at TEXT",
    // 9-13: outbox
    "ALTER TABLE outbox ADD COLUMN state TEXT NOT NULL DEFAULT 'queued'",
    "ALTER TABLE outbox ADD COLUMN topic TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE outbox ADD COLUMN correlation_id TEXT",
    "ALTER TABLE outbox ADD COLUMN reason TEXT",
    "ALTER TABLE outbox ADD COLUMN updated_at TEXT",
    // 14: users
    "ALTER TABLE users ADD COLUMN username TEXT NOT NULL DEFAULT '';",
    // 15-17: company_catalogs (rows stored before seq existed are numbered
    // in their storage order)
    "ALTER TABLE company_catalogs ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE company_catalogs ADD COLUMN published_at TEXT NOT NULL DEFAULT '';",
    "UPDATE company_catalogs SET seq = rowid WHERE seq = 0;",
    // 18-22: products
    "ALTER TABLE products ADD COLUMN description TEXT;",
    "ALTER TABLE products ADD COLUMN lead_time_days INTEGER;",
    "ALTER TABLE products ADD COLUMN model_id TEXT;",
    "ALTER TABLE products ADD COLUMN fabric_variant_id TEXT;",
    "ALTER TABLE products ADD COLUMN firm_id TEXT;",
    // 23-24: firms
    "ALTER TABLE firms ADD COLUMN slug TEXT;",
    "ALTER TABLE firms ADD COLUMN role TEXT;",
    // 25-46: products
    "ALTER TABLE products ADD COLUMN magazine_price REAL;",
    "ALTER TABLE products ADD COLUMN price_levels TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE products ADD COLUMN images TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE products ADD COLUMN transport_mode TEXT;",
    "ALTER TABLE products ADD COLUMN returned_at TEXT;",
    "ALTER TABLE products ADD COLUMN returned_by TEXT;",
    "ALTER TABLE products ADD COLUMN returned_reason TEXT;",
    "ALTER TABLE products ADD COLUMN damaged_at TEXT;",
    "ALTER TABLE products ADD COLUMN damaged_by TEXT;",
    "ALTER TABLE products ADD COLUMN damaged_description TEXT;",
    "ALTER TABLE products ADD COLUMN staled_at TEXT;",
    "ALTER TABLE products ADD COLUMN staled_by TEXT;",
    "ALTER TABLE products ADD COLUMN staled_reason TEXT;",
    "ALTER TABLE products ADD COLUMN reoffered_at TEXT;",
    "ALTER TABLE products ADD COLUMN reoffer_outcome TEXT;",
    "ALTER TABLE products ADD COLUMN reoffer_note TEXT;",
    "ALTER TABLE products ADD COLUMN resold_at TEXT;",
    "ALTER TABLE products ADD COLUMN resold_buyer TEXT;",
    "ALTER TABLE products ADD COLUMN resold_price REAL;",
    "ALTER TABLE products ADD COLUMN transport_value REAL;",
    "ALTER TABLE products ADD COLUMN markup_pct REAL;",
    "ALTER TABLE products ADD COLUMN promo_pct REAL;",
    // 47-56: models
    "ALTER TABLE models ADD COLUMN category_id TEXT;",
    "ALTER TABLE models ADD COLUMN images TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE models ADD COLUMN variant_ids TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE models ADD COLUMN sketches TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE models ADD COLUMN functions TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE models ADD COLUMN description TEXT;",
    "ALTER TABLE models ADD COLUMN specs TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE models ADD COLUMN options TEXT NOT NULL DEFAULT '[]';",
    "ALTER TABLE models ADD COLUMN dimensions TEXT;",
    "ALTER TABLE models ADD COLUMN firm_id TEXT;",
    // 57: fabric_variants
    "ALTER TABLE fabric_variants ADD COLUMN producer_firm_id TEXT;",
    // 58-59: fabrics
    "ALTER TABLE fabrics ADD COLUMN parent_id TEXT;",
    "ALTER TABLE fabrics ADD COLUMN price_group TEXT;",
    // 61-65: products, the display names their facts carry
    "ALTER TABLE products ADD COLUMN model_name TEXT;",
    "ALTER TABLE products ADD COLUMN fabric_name TEXT;",
    "ALTER TABLE products ADD COLUMN exact_color TEXT;",
    "ALTER TABLE products ADD COLUMN color_tag_name TEXT;",
    "ALTER TABLE products ADD COLUMN category_name TEXT;",
    // 60: products
    "ALTER TABLE products ADD COLUMN category_id TEXT;",
    // 66-70: outbox payloads in a table of their own, so that a state change
    // rewrites a small row; a payload lives only while its row is pending,
    // and rows stored with their payload in place give it up
    "CREATE TABLE IF NOT EXISTS outbox_payloads (msg_id TEXT PRIMARY KEY, payload BLOB NOT NULL);",
    "CREATE TRIGGER IF NOT EXISTS outbox_payload_deleted AFTER DELETE ON outbox BEGIN "
    "DELETE FROM outbox_payloads WHERE msg_id = old.msg_id; END;",
    "CREATE TRIGGER IF NOT EXISTS outbox_payload_done AFTER UPDATE OF state ON outbox "
    "WHEN new.state NOT IN ('queued', 'failed') BEGIN DELETE FROM outbox_payloads WHERE msg_id = new.msg_id; END;",
    "INSERT INTO outbox_payloads (msg_id, payload) SELECT msg_id, payload FROM outbox"
    " WHERE state IN ('queued', 'failed') AND length(payload) > 0 ON CONFLICT (msg_id) DO NOTHING;",
    "UPDATE outbox SET payload = x'' WHERE length(payload) > 0;",
};

// These tables come after the migrations, so on a new file the ALTER statements for firms and
// company_catalogs find no table, and the columns they add have to stand here as well: a new
// column for a table of this batch goes into both places. producer_fabric_prices is keyed by firm
// and fabric together, so firm F1 can have rows for fabrics A and B, but a second row for F1 and A
// conflicts. Deal and document amounts are TEXT, which keeps '10.10' as written, where REAL would
// store a binary approximation. firm_profiles defaults to '{}', an object, unlike the '[]' of the
// list columns.
const std::string_view kSchemaBatch2 = R"sql(CREATE TABLE IF NOT EXISTS firms (
  firm_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  slug TEXT,
  role TEXT,
  mappings TEXT
);
CREATE TABLE IF NOT EXISTS categories (
  category_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id TEXT
);
CREATE TABLE IF NOT EXISTS discount_codes (
  code_id TEXT PRIMARY KEY,
  code TEXT NOT NULL,
  kind TEXT NOT NULL,
  value REAL NOT NULL,
  valid_to TEXT,
  created_by TEXT,
  revoked_at TEXT,
  revoked_reason TEXT
);
CREATE TABLE IF NOT EXISTS company_catalogs (
  firm_id TEXT PRIMARY KEY,
  company TEXT NOT NULL,
  nodes TEXT NOT NULL,
  display TEXT,
  template_version INTEGER NOT NULL DEFAULT 1,
  seq INTEGER NOT NULL DEFAULT 0,
  published_at TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS price_imports (
  import_id TEXT PRIMARY KEY,
  firm_id TEXT NOT NULL,
  file_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  version_no INTEGER,
  valid_from TEXT,
  report TEXT,
  rows TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS fabric_group_imports (
  import_id TEXT PRIMARY KEY,
  report TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS price_row_prices (
  row_id TEXT PRIMARY KEY,
  our_price REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS model_fabrics (
  model_id TEXT PRIMARY KEY,
  rows TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS compositions (
  product_id TEXT PRIMARY KEY,
  modules TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS firm_profiles (
  firm_id TEXT PRIMARY KEY,
  profile TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS producer_fabric_prices (
  firm_id TEXT NOT NULL,
  fabric_id TEXT NOT NULL,
  group_name TEXT NOT NULL,
  price_eur REAL,
  PRIMARY KEY (firm_id, fabric_id)
);
CREATE TABLE IF NOT EXISTS deals (
  deal_id TEXT PRIMARY KEY,
  order_id TEXT NOT NULL,
  customer_email TEXT NOT NULL,
  client_name TEXT NOT NULL,
  client_address TEXT NOT NULL,
  client_gsm TEXT NOT NULL,
  deposit TEXT NOT NULL,
  subtotal TEXT NOT NULL,
  discount_total TEXT NOT NULL,
  total TEXT NOT NULL,
  currency TEXT NOT NULL,
  lines TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS documents (
  document_id TEXT PRIMARY KEY,
  deal_id TEXT NOT NULL,
  order_id TEXT NOT NULL,
  doc_type TEXT NOT NULL,
  template_version INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  total TEXT NOT NULL,
  currency TEXT NOT NULL,
  content_b64 TEXT NOT NULL
);
)sql";

}  // namespace brovask
