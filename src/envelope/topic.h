/*
 * Expands one macro table into an enum, a count and an array of names and versions, all in the
 * same row order. A topic's enumerator value is therefore its index in the array, which is how
 * topic_name() and topic_version() find their row without a search. topic_at() goes the other way,
 * from index to topic, and lets callers loop from 0 up to kTopicCount. None of these conversions
 * checks its range, so an index must be below kTopicCount and a Topic must be one of the
 * enumerators. Lookup from text to topic is the one direction that needs a search, and it is
 * defined in the source file.
 */
#pragma once
// The topic catalogue: every message type that this program publishes or
// recognises, with its dotted name and the schema version it writes.
// BROVASK_TOPICS is the one table; every other list of topics refers to it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brovask {

// X(enumerator, name, published version), in declaration order (value 0 first).
#define BROVASK_TOPICS(X) \
  X(OrdersOrderCreated, "orders.order.created", 7)  /* 0 */ \
  X(OrdersOrderConfirmed, "orders.order.confirmed", 4)  /* 1 */ \
  X(OrdersOrderCancelled, "orders.order.cancelled", 1)  /* 2 */ \
  X(OrdersOrderCompleted, "orders.order.completed", 1)  /* 3 */ \
  X(OrdersPaymentRecorded, "orders.payment.recorded", 1)  /* 4 */ \
  X(OrdersDealCreated, "orders.deal.created", 2)  /* 5 */ \
  X(DocumentsDocumentGenerate, "documents.document.generate", 1)  /* 6 */ \
  X(DocumentsDocumentIssued, "documents.document.issued", 1)  /* 7 */ \
  X(InvoicingNumberingConfigured, "invoicing.numbering.configured", 1)  /* 8 */ \
  X(IamUserCreated, "iam.user.created", 3)  /* 9 */ \
  X(IamUserRoleChanged, "iam.user.role.changed", 1)  /* 10 */ \
  X(IamUserBanned, "iam.user.banned", 1)  /* 11 */ \
  X(IamUserUnbanned, "iam.user.unbanned", 1)  /* 12 */ \
  X(IamUserDeleted, "iam.user.deleted", 1)  /* 13 */ \
  X(IamSessionRevoked, "iam.session.revoked", 1)  /* 14 */ \
  X(IamAccountCreate, "iam.account.create", 2)  /* 15 */ \
  X(IamAccountRole, "iam.account.role", 1)  /* 16 */ \
  X(IamAccountBan, "iam.account.ban", 1)  /* 17 */ \
  X(IamAccountUnban, "iam.account.unban", 1)  /* 18 */ \
  X(IamAccountRevoke, "iam.account.revoke", 1)  /* 19 */ \
  X(IamAccountRemove, "iam.account.remove", 1)  /* 20 */ \
  X(IamTenantCreate, "iam.tenant.create", 1)  /* 21 */ \
  X(IamTenantDelete, "iam.tenant.delete", 1)  /* 22 */ \
  X(IamTenantSwitch, "iam.tenant.switch", 1)  /* 23 */ \
  X(IamTenantAssign, "iam.tenant.assign", 1)  /* 24 */ \
  X(IamTenantUnassign, "iam.tenant.unassign", 1)  /* 25 */ \
  X(IamTenantCreated, "iam.tenant.created", 1)  /* 26 */ \
  X(IamTenantAssigned, "iam.tenant.assigned", 1)  /* 27 */ \
  X(IamTenantUnassigned, "iam.tenant.unassigned", 1)  /* 28 */ \
  X(IamTenantDeleted, "iam.tenant.deleted", 1)  /* 29 */ \
  X(IamTenantProvisioned, "iam.tenant.provisioned", 1)  /* 30 */ \
  X(IamTenantSwitched, "iam.tenant.switched", 1)  /* 31 */ \
  X(WarehouseCategoryCreate, "warehouse.category.create", 1)  /* 32 */ \
  X(WarehouseCategoryCreated, "warehouse.category.created", 1)  /* 33 */ \
  X(WarehouseCategoryUpdate, "warehouse.category.update", 1)  /* 34 */ \
  X(WarehouseCategoryUpdated, "warehouse.category.updated", 1)  /* 35 */ \
  X(WarehouseCategoryDelete, "warehouse.category.delete", 1)  /* 36 */ \
  X(WarehouseCategoryDeleted, "warehouse.category.deleted", 1)  /* 37 */ \
  X(WarehouseCategoryRejected, "warehouse.category.rejected", 1)  /* 38 */ \
  X(WarehouseProductCreate, "warehouse.product.create", 6)  /* 39 */ \
  X(WarehouseProductCreated, "warehouse.product.created", 6)  /* 40 */ \
  X(WarehouseProductUpdate, "warehouse.product.update", 7)  /* 41 */ \
  X(WarehouseProductUpdated, "warehouse.product.updated", 7)  /* 42 */ \
  X(WarehouseProductDelete, "warehouse.product.delete", 1)  /* 43 */ \
  X(WarehouseProductCompositionSet, "warehouse.product.composition.set", 1)  /* 44 */ \
  X(WarehouseProductCompositionChanged, "warehouse.product.composition.changed", 1)  /* 45 */ \
  X(WarehouseProductCompositionRejected, "warehouse.product.composition.rejected", 1)  /* 46 */ \
  X(WarehouseProductDeleted, "warehouse.product.deleted", 1)  /* 47 */ \
  X(WarehouseProductRejected, "warehouse.product.rejected", 1)  /* 48 */ \
  X(WarehouseFabricCreate, "warehouse.fabric.create", 2)  /* 49 */ \
  X(WarehouseFabricCreated, "warehouse.fabric.created", 3)  /* 50 */ \
  X(WarehouseFabricUpdate, "warehouse.fabric.update", 2)  /* 51 */ \
  X(WarehouseFabricUpdated, "warehouse.fabric.updated", 3)  /* 52 */ \
  X(WarehouseFabricDelete, "warehouse.fabric.delete", 1)  /* 53 */ \
  X(WarehouseFabricDeleted, "warehouse.fabric.deleted", 1)  /* 54 */ \
  X(WarehouseFabricRejected, "warehouse.fabric.rejected", 1)  /* 55 */ \
  X(WarehouseFabricVariantCreate, "warehouse.fabric.variant.create", 1)  /* 56 */ \
  X(WarehouseFabricVariantCreated, "warehouse.fabric.variant.created", 1)  /* 57 */ \
  X(WarehouseFabricVariantUpdate, "warehouse.fabric.variant.update", 1)  /* 58 */ \
  X(WarehouseFabricVariantUpdated, "warehouse.fabric.variant.updated", 1)  /* 59 */ \
  X(WarehouseFabricVariantDeleted, "warehouse.fabric.variant.deleted", 1)  /* 60 */ \
  X(WarehouseModelCreate, "warehouse.model.create", 4)  /* 61 */ \
  X(WarehouseModelCreated, "warehouse.model.created", 4)  /* 62 */ \
  X(WarehouseModelUpdate, "warehouse.model.update", 2)  /* 63 */ \
  X(WarehouseModelUpdated, "warehouse.model.updated", 2)  /* 64 */ \
  X(WarehouseModelVariantsDefined, "warehouse.model.variants.defined", 1)  /* 65 */ \
  X(WarehouseModelVariantsDefine, "warehouse.model.variants.define", 1)  /* 66 */ \
  X(WarehouseModelFabricsDefined, "warehouse.model.fabrics.defined", 1)  /* 67 */ \
  X(WarehouseModelFabricsRejected, "warehouse.model.fabrics.rejected", 1)  /* 68 */ \
  X(WarehouseModelFabricsDefine, "warehouse.model.fabrics.define", 1)  /* 69 */ \
  X(WarehouseProducerFabricPriceChanged, "warehouse.producer.fabric.price.changed", 1)  /* 70 */ \
  X(WarehouseProducerFabricPriceRejected, "warehouse.producer.fabric.price.rejected", 1)  /* 71 */ \
  X(WarehouseProducerFabricPriceSet, "warehouse.producer.fabric.price.set", 1)  /* 72 */ \
  X(WarehousePriceRowPromoSet, "warehouse.price.row.promo.set", 1)  /* 73 */ \
  X(WarehousePriceRowSurchargeSet, "warehouse.price.row.surcharge.set", 1)  /* 74 */ \
  X(WarehousePriceConfigSet, "warehouse.price.config.set", 1)  /* 75 */ \
  X(WarehousePriceConfigChanged, "warehouse.price.config.changed", 1)  /* 76 */ \
  X(WarehouseFirmPriceProfileSet, "warehouse.firm.price.profile.set", 1)  /* 77 */ \
  X(WarehouseFirmPriceProfileChanged, "warehouse.firm.price.profile.changed", 1)  /* 78 */ \
  X(WarehouseFirmPriceProfileRejected, "warehouse.firm.price.profile.rejected", 1)  /* 79 */ \
  X(WarehouseCompanyCatalogPublish, "warehouse.company.catalog.publish", 1)  /* 80 */ \
  X(WarehouseCompanyCatalogPublished, "warehouse.company.catalog.published", 1)  /* 81 */ \
  X(WarehouseCompanyCatalogDelete, "warehouse.company.catalog.delete", 1)  /* 82 */ \
  X(WarehouseCompanyCatalogDeleted, "warehouse.company.catalog.deleted", 1)  /* 83 */ \
  X(WarehouseCompanyCatalogRejected, "warehouse.company.catalog.rejected", 1)  /* 84 */ \
  X(WarehouseCatalogWiped, "warehouse.catalog.wiped", 1)  /* 85 */ \
  X(WarehouseStockReceive, "warehouse.stock.receive", 1)  /* 86 */ \
  X(WarehouseStockReceived, "warehouse.stock.received", 1)  /* 87 */ \
  X(WarehouseStockAdjust, "warehouse.stock.adjust", 1)  /* 88 */ \
  X(WarehouseStockAdjusted, "warehouse.stock.adjusted", 1)  /* 89 */ \
  X(WarehouseStockCountComplete, "warehouse.stock.count.complete", 1)  /* 90 */ \
  X(WarehouseStockCountCompleted, "warehouse.stock.count.completed", 1)  /* 91 */ \
  X(WarehouseStockReturnReport, "warehouse.stock.return.report", 1)  /* 92 */ \
  X(WarehouseStockReturned, "warehouse.stock.returned", 1)  /* 93 */ \
  X(WarehouseStockDamageReport, "warehouse.stock.damage.report", 1)  /* 94 */ \
  X(WarehouseStockDamaged, "warehouse.stock.damaged", 1)  /* 95 */ \
  X(WarehouseStockStaleReport, "warehouse.stock.stale.report", 1)  /* 96 */ \
  X(WarehouseStockStaleMarked, "warehouse.stock.stale.marked", 1)  /* 97 */ \
  X(WarehouseStockReofferReport, "warehouse.stock.reoffer.report", 1)  /* 98 */ \
  X(WarehouseStockReoffered, "warehouse.stock.reoffered", 1)  /* 99 */ \
  X(WarehouseStockResaleReport, "warehouse.stock.resale.report", 1)  /* 100 */ \
  X(WarehouseStockResold, "warehouse.stock.resold", 1)  /* 101 */ \
  X(WarehouseTransferRequest, "warehouse.transfer.request", 1)  /* 102 */ \
  X(WarehouseStockDispatch, "warehouse.stock.dispatch", 1)  /* 103 */ \
  X(WarehouseStockDispatched, "warehouse.stock.dispatched", 1)  /* 104 */ \
  X(WarehouseStockInsufficient, "warehouse.stock.insufficient", 1)  /* 105 */ \
  X(WarehouseTransferRejected, "warehouse.transfer.rejected", 1)  /* 106 */ \
  X(WarehouseAssortmentAssign, "warehouse.assortment.assign", 1)  /* 107 */ \
  X(WarehouseAssortmentAssigned, "warehouse.assortment.assigned", 3)  /* 108 */ \
  X(WarehouseAssortmentRevoke, "warehouse.assortment.revoke", 1)  /* 109 */ \
  X(WarehouseAssortmentRevoked, "warehouse.assortment.revoked", 1)  /* 110 */ \
  X(WarehouseDiscountCodeCreate, "warehouse.discount.code.create", 1)  /* 111 */ \
  X(WarehouseDiscountCodeCreated, "warehouse.discount.code.created", 1)  /* 112 */ \
  X(WarehouseDiscountCodeRevoke, "warehouse.discount.code.revoke", 1)  /* 113 */ \
  X(WarehouseDiscountCodeRevoked, "warehouse.discount.code.revoked", 1)  /* 114 */ \
  X(WarehousePriceSet, "warehouse.price.set", 1)  /* 115 */ \
  X(WarehousePriceChanged, "warehouse.price.changed", 4)  /* 116 */ \
  X(WarehouseFirmCreate, "warehouse.firm.create", 2)  /* 117 */ \
  X(WarehousePriceListStageFromFile, "warehouse.price.list.stage.from.file", 1)  /* 118 */ \
  X(WarehousePriceListMappingSet, "warehouse.price.list.mapping.set", 2)  /* 119 */ \
  X(WarehousePriceListConfirm, "warehouse.price.list.confirm", 1)  /* 120 */ \
  X(WarehousePriceListVoid, "warehouse.price.list.void", 1)  /* 121 */ \
  X(WarehousePriceListPublish, "warehouse.price.list.publish", 1)  /* 122 */ \
  X(WarehouseOurPriceSet, "warehouse.our.price.set", 1)  /* 123 */ \
  X(WarehouseFirmCreated, "warehouse.firm.created", 2)  /* 124 */ \
  X(WarehouseFirmUpdated, "warehouse.firm.updated", 2)  /* 125 */ \
  X(WarehouseShadeCreated, "warehouse.shade.created", 1)  /* 126 */ \
  X(WarehouseShadeUpdated, "warehouse.shade.updated", 1)  /* 127 */ \
  X(WarehousePriceListStaged, "warehouse.price.list.staged", 3)  /* 128 */ \
  X(WarehousePriceListImported, "warehouse.price.list.imported", 3)  /* 129 */ \
  X(WarehousePriceListVoided, "warehouse.price.list.voided", 1)  /* 130 */ \
  X(WarehousePriceListPublished, "warehouse.price.list.published", 1)  /* 131 */ \
  X(WarehousePriceListRejected, "warehouse.price.list.rejected", 1)  /* 132 */ \
  X(WarehousePriceListMappingUpdated, "warehouse.price.list.mapping.updated", 2)  /* 133 */ \
  X(WarehousePriceRowArchived, "warehouse.price.row.archived", 1)  /* 134 */ \
  X(WarehouseOurPriceChanged, "warehouse.our.price.changed", 2)  /* 135 */ \
  X(WarehouseFabricGroupImportFromFile, "warehouse.fabric.group.import.from.file", 1)  /* 136 */ \
  X(WarehouseFabricGroupImportStage, "warehouse.fabric.group.import.stage", 1)  /* 137 */ \
  X(WarehouseFabricGroupImportStaged, "warehouse.fabric.group.import.staged", 1)  /* 138 */ \
  X(WarehouseFabricGroupImportConfirm, "warehouse.fabric.group.import.confirm", 1)  /* 139 */ \
  X(WarehouseFabricGroupImportAbort, "warehouse.fabric.group.import.abort", 1)  /* 140 */ \
  X(WarehouseFabricGroupImportCompleted, "warehouse.fabric.group.import.completed", 3)  /* 141 */ \
  X(WarehouseFabricGroupImportRejected, "warehouse.fabric.group.import.rejected", 1)  /* 142 */ \
  X(WarehousePriceListImportTemplate, "warehouse.price.list.import.template", 1)  /* 143 */ \
  X(WarehousePriceListImportTemplateCompleted, "warehouse.price.list.import.template.completed", 1)  /* 144 */ \
  X(WarehousePriceListImportTemplateRejected, "warehouse.price.list.import.template.rejected", 1)  /* 145 */ \
  X(InventoryStockReceipt, "inventory.stock.receipt", 1)  /* 146 */ \
  X(InventoryStockAdjusted, "inventory.stock.adjusted", 1)  /* 147 */ \
  X(InventoryStockReserve, "inventory.stock.reserve", 2)  /* 148 */ \
  X(InventoryStockReserved, "inventory.stock.reserved", 1)  /* 149 */ \
  X(InventoryStockInsufficient, "inventory.stock.insufficient", 1)  /* 150 */ \
  X(InventoryStockReleased, "inventory.stock.released", 1)  /* 151 */ \
  X(ReportingSalesRecorded, "reporting.sales.recorded", 2)  /* 152 */ \
  X(ReportingStockRecorded, "reporting.stock.recorded", 1)  /* 153 */

// Values follow the row order of the table, starting at 0 without gaps; the numbers in the row
// comments are for reading and do not set them. A row inserted in the middle shifts the value of
// every later topic. The arrays indexed by Topic follow along once everything is rebuilt, but a
// number kept outside the program would then mean another topic, whereas a row added at the end
// leaves the existing values as they are. The one-byte underlying type has room for values up to
// 255, and an enumerator beyond that does not compile.
enum class Topic : std::uint8_t {
// Takes just the first column of a row and ignores the name and version. The helper is undefined
// right after its use because macros do not respect namespaces, while BROVASK_TOPICS stays defined
// for every file that includes this header. Notes within the table have to be block comments: a
// line comment would run on through the backslash and swallow the rows after it.
#define BROVASK_TOPIC_ENUM(id, name, version) id,
  // The expansion leaves a comma after the last enumerator, which an enum allows.
  BROVASK_TOPICS(BROVASK_TOPIC_ENUM)
#undef BROVASK_TOPIC_ENUM
};

// Each row contributes "+1" to an expression that begins with 0, so three rows would give 0 +1 +1
// +1 = 3 and an empty table would still give a valid 0. With the last row at value 153 the count
// is 154. It is one more than the largest enumerator value, so it serves as an array size and as
// an exclusive loop bound, but is not itself a valid index for topic_at().
inline constexpr std::size_t kTopicCount = 0
#define BROVASK_TOPIC_COUNT(id, name, version) +1
    BROVASK_TOPICS(BROVASK_TOPIC_COUNT)
#undef BROVASK_TOPIC_COUNT
    ;

namespace topic_detail {
// One row of the table without its enumerator, which is not stored because the position in
// kEntries already gives it. The field order matters: the rows are initialised by position, name
// first and version second.
struct Entry {
  // Views a string literal, so it stays valid for the whole run and can be handed out without a
  // copy. The text must be unique across the table, which the source file asserts at compile time,
  // and must equal the topic's member name in the registry document, since the registry links a
  // Topic to its schemas by this text.
  std::string_view name;
  // This is the version written, not the only one that can be checked: validation takes its
  // version from the caller and accepts whichever ones the registry document holds. Raising the
  // number here needs a schema of the same number in the document; without it, validating at the
  // new version fails with kNoSchemaMessage.
  std::uint32_t version;
};
// The array takes its length from the number of rows, and its order is that of the enum, so
// kEntries[0] belongs to OrdersOrderCreated and holds "orders.order.created" with version 7. Being
// inline, it is one object shared by all files that include the header. Brace initialisation also
// guards the version column, because a negative constant would be a narrowing conversion and would
// not compile.
inline constexpr Entry kEntries[] = {
#define BROVASK_TOPIC_ENTRY(id, name, version) {name, version},
    BROVASK_TOPICS(BROVASK_TOPIC_ENTRY)
#undef BROVASK_TOPIC_ENTRY
};
// Ties two separate expansions of the table together. The lookups below index this array by
// enumerator value without a check, so it must hold exactly one entry for each enumerator; a
// change to one of the helper macros that broke this would stop the build here.
static_assert(std::size(kEntries) == kTopicCount);
}  // namespace topic_detail

// The topic's dotted name (the envelope's `type`, the X-Event-Type header).
constexpr std::string_view topic_name(Topic topic) {
  // A Topic cast from a number outside the table would read past the array, so numbers from
  // elsewhere need a check against kTopicCount before the cast. In a constant expression, as in
  // the sorted index of the source file, the compiler rejects such a read. The returned view
  // refers to static storage and may be kept.
  return topic_detail::kEntries[static_cast<std::size_t>(topic)].name;
}

// The schema version this program writes for the topic.
constexpr std::uint32_t topic_version(Topic topic) {
  // For example, WarehouseProductUpdate gives 7 and IamUserBanned gives 1. The same range rule
  // holds as for topic_name(). The result comes from the table alone and does not show that the
  // registry has a schema of that number; that is found out when a payload is validated.
  return topic_detail::kEntries[static_cast<std::size_t>(topic)].version;
}

// The topic of exactly this name (case-sensitive, whole text); none for any
// other text.
std::optional<Topic> topic_from_name(std::string_view name);

// Every topic in declaration order.
inline constexpr Topic topic_at(std::size_t index) { return static_cast<Topic>(index); }

}  // namespace brovask
