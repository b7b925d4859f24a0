// Deals with their frozen lines, and issued documents: one unit.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/cache_json.h"

namespace brovask {

namespace {

// Columns are read by position in read_deal, from deal_id at 0 to lines at 11, so a column added
// anywhere but at the end shifts the indexes after it.
constexpr std::string_view kSelectDeals =
    "SELECT deal_id, order_id, customer_email, client_name, client_address, client_gsm, deposit, subtotal, "
    "discount_total, total, currency, lines FROM deals";
constexpr std::string_view kSelectDocuments =
    "SELECT document_id, deal_id, order_id, doc_type, template_version, file_name, total, currency, "
    "content_b64 FROM documents";

// An empty derived type gives the cached form a JsonRecord of its own, apart from DealLineView.
// The member pointers to DealLineView below work on it because it inherits those members and adds
// none.
struct CachedDealLine : DealLineView {};

}  // namespace

template <>
struct JsonRecord<CachedDealLine> {
  using R = DealLineView;
  static constexpr std::string_view name = "DealLineView";
  static constexpr auto fields = std::tuple{
      json_field("description", &R::description),
      json_field("qty", &R::qty),
      json_field("unitPrice", &R::unit_price),
      json_field("discount", &R::discount),
      json_field("lineTotal", &R::line_total),
  };
};

namespace {

DealView read_deal(RowReader& r) {
  DealView d;
  std::string lines = r.text(11);
  d.deal_id = r.text(0);
  d.order_id = r.text(1);
  d.customer_email = r.text(2);
  d.client_name = r.text(3);
  d.client_address = r.text(4);
  d.client_gsm = r.text(5);
  d.deposit = r.text(6);
  d.subtotal = r.text(7);
  d.discount_total = r.text(8);
  d.total = r.text(9);
  d.currency = r.text(10);
  // The JSON is decoded only while no column read has failed; otherwise the list keeps its default
  // and the failure stays with the reader.
  if (r.ok()) d.lines = json_list_or_empty<DealLineView, CachedDealLine>(lines);
  return d;
}

DocumentView read_document(RowReader& r) {
  DocumentView d;
  d.document_id = r.text(0);
  d.deal_id = r.text(1);
  d.order_id = r.text(2);
  d.doc_type = r.text(3);
  // The version is the one column read as a count; total is carried over as text, with no numeric
  // conversion here.
  d.template_version = r.count(4);
  d.file_name = r.text(5);
  d.total = r.text(6);
  d.currency = r.text(7);
  d.content_b64 = r.text(8);
  return d;
}

}  // namespace

// Deals are read to the end before documents are begun. An error from either table is returned in
// place of the pair, so the caller gets both lists or neither.
LoadResult<std::pair<std::vector<DealView>, std::vector<DocumentView>>> cache_load_deals_documents(Database& db) {
  auto deals = load_table<DealView>(db, kSelectDeals, read_deal);
  if (!deals) return std::unexpected(std::move(deals.error()));
  auto documents = load_table<DocumentView>(db, kSelectDocuments, read_document);
  if (!documents) return std::unexpected(std::move(documents.error()));
  return std::pair{std::move(*deals), std::move(*documents)};
}

}  // namespace brovask
