// The interface's only module that names backend commands and events. One
// client function per command the interface calls, one subscription function
// per event. Answers and failures pass through unchanged: no caching, no
// retry, no timeout.
import { invoke, listen, errorText } from './bridge.js';

export const CHANNEL_STATUS = 'bus://status';
export const CHANNEL_FEED = 'bus://feed';
export const CHANNEL_SNAPSHOT = 'bus://snapshot';
export const CHANNEL_HYDRATED = 'bus://hydrated';
export const CHANNEL_QUEUE = 'bus://queue';
export const CHANNEL_COMMAND = 'bus://command';
export const CHANNEL_UPDATE_PROGRESS = 'updater://progress';

// Sends the command with the given arguments, leaving out undefined values so
// that an optional argument passed as undefined reaches the backend as absent.
function send(command, args) {
  const sent = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) sent[key] = value;
  }
  return invoke(command, sent);
}

// A client function whose positional parameters are sent under these keys.
function positional(command, ...keys) {
  return async (...values) => send(command, Object.fromEntries(keys.map((key, i) => [key, values[i]])));
}

// A client function taking one object that is sent as the whole arguments object.
function whole(command) {
  return async (args = {}) => send(command, { ...args });
}

// Shell and console.
export const loadSnapshot = positional('snapshot');
export const getAppInfo = positional('app_info');
export const checkForUpdate = positional('check_for_update');
export const installUpdate = positional('install_update');
export const notifyUpdateAvailable = positional('notify_update_available', 'version');
export const listCommands = positional('commands_list');
export const retryCommand = positional('command_retry', 'id');
export const discardCommand = positional('command_discard', 'id');

// Sign-in and accounts.
export const authState = positional('auth_state');
export const authNeedsSetup = positional('auth_needs_setup');
export const authSetup = async (record = {}) => send('auth_setup', {
  username: record.username, name: record.name, password: record.password, pin: record.pin,
});
export const authSignIn = positional('auth_sign_in', 'username', 'pin');
export const authSignOut = positional('auth_sign_out');
export const accountCreate = positional('account_create', 'input');
export const accountSetRole = positional('account_set_role', 'userId', 'role');
export const accountBan = positional('account_ban', 'userId', 'reason');
export const accountUnban = positional('account_unban', 'userId');
export const accountRevokeSessions = positional('account_revoke_sessions', 'userId');
export const accountRemove = positional('account_remove', 'userId');

// Tenants.
export const myTenants = positional('my_tenants');
export const switchTenant = positional('switch_tenant', 'tenantId');
export const syncActiveTenant = positional('sync_active_tenant', 'tenantId');
export const tenantCreate = positional('tenant_create', 'input');
export const tenantDelete = positional('tenant_delete', 'tenantId');
export const tenantAssign = positional('tenant_assign', 'tenantId', 'userId', 'role');
export const tenantUnassign = positional('tenant_unassign', 'tenantId', 'userId');

// Sales and documents.
export const createOrder = positional('create_order', 'input');
export const cancelOrder = positional('cancel_order', 'orderId', 'reason');
export const createDeal = positional('create_deal', 'input');
export const generateDocument = positional('generate_document', 'dealId', 'docType');
export const documentOpen = positional('document_open', 'documentId');
export const documentDownload = positional('document_download', 'documentId');
export const setNumberingConfig = positional('set_numbering_config', 'input');

// Files.
export const imagesRoot = positional('images_root');
export const hendrakImagesRoot = positional('hendrak_images_root');
export const zeltImagesRoot = positional('zelt_images_root');
export const glbElements = positional('glb_elements', 'family');
export const imageUpload = positional('image_upload', 'filename', 'dataBase64');

// The shell's opener: a local file with the system's default application, a
// web address in the system browser.
export const openPath = positional('plugin:opener|open_path', 'path');
export const openUrl = positional('plugin:opener|open_url', 'url');

// Warehouse catalogue.
export const whProductCreate = positional('wh_product_create', 'input');
export const whProductPatch = positional('wh_product_patch', 'productId', 'name', 'description',
  'fullDescription', 'categoryId', 'leadTimeDays', 'firmId', 'pricing');
export const whProductDelete = positional('wh_product_delete', 'productId', 'reason');
export const whProductCategorize = positional('wh_product_categorize', 'productId', 'categoryId');
export const whProductCompositionSet = positional('wh_product_composition_set', 'productId', 'modules');
export const whModelCreate = positional('wh_model_create', 'input');
export const whModelUpdate = positional('wh_model_update', 'modelId', 'images');
export const whModelCategorize = positional('wh_model_categorize', 'modelId', 'categoryId');
export const whModelFabricsDefine = positional('wh_model_fabrics_define', 'modelId', 'rows');
export const whCategoryCreate = positional('wh_category_create', 'name', 'parentId');
export const whCategoryUpdate = positional('wh_category_update', 'categoryId', 'parentId', 'name');
export const whCategoryDelete = positional('wh_category_delete', 'categoryId');
export const whFabricCreate = positional('wh_fabric_create', 'input');
export const whFabricVariantCreate = positional('wh_fabric_variant_create', 'input');
export const whFirmUpdate = positional('wh_firm_update', 'firmId', 'name');
export const whCompanyCatalogPublish = positional('wh_company_catalog_publish', 'catalog');
export const whCompanyCatalogDelete = positional('wh_company_catalog_delete', 'firmId');

// Warehouse stock, pricing and imports.
export const whStockReceive = positional('wh_stock_receive', 'productId', 'qty', 'reference');
export const whStockAdjust = positional('wh_stock_adjust', 'productId', 'delta', 'reason');
export const whStockCountComplete = positional('wh_stock_count_complete', 'countId', 'counted');
export const whStockReturnReport = positional('wh_stock_return_report', 'productId', 'reason', 'returnedBy');
export const whStockDamageReport = positional('wh_stock_damage_report', 'productId', 'description', 'reportedBy');
export const whStockStaleReport = positional('wh_stock_stale_report', 'productId', 'reason', 'reportedBy');
export const whStockReofferReport = positional('wh_stock_reoffer_report', 'productId', 'outcome', 'note');
export const whStockResaleReport = positional('wh_stock_resale_report', 'productId', 'buyer', 'price');
export const whTransferRequest = positional('wh_transfer_request', 'magazine', 'productId', 'qty');
export const whAssortmentAssign = positional('wh_assortment_assign', 'productId', 'magazine');
export const whAssortmentRevoke = positional('wh_assortment_revoke', 'productId', 'magazine');
export const whDiscountCodeCreate = positional('wh_discount_code_create', 'code', 'kind', 'value',
  'validTo', 'createdBy');
export const whDiscountCodeRevoke = positional('wh_discount_code_revoke', 'codeId', 'reason');
export const whFirmCreate = positional('wh_firm_create', 'input');
export const whFirmPriceProfileSet = whole('wh_firm_price_profile_set');
export const whProducerFabricPriceSet = positional('wh_producer_fabric_price_set', 'firmId', 'fabricId',
  'group', 'priceEur');
export const whPriceConfigSet = whole('wh_price_config_set');
export const whPriceSet = positional('wh_price_set', 'productId', 'price', 'currency');
export const whOurPriceSet = positional('wh_our_price_set', 'rowId', 'ourPrice');
export const whPriceListStageFromFile = positional('wh_price_list_stage_from_file', 'input');
export const whPriceListMappingSet = positional('wh_price_list_mapping_set', 'input');
export const whPriceListConfirm = positional('wh_price_list_confirm', 'importId');
export const whPriceListVoid = positional('wh_price_list_void', 'importId', 'reason');
export const whPriceListPublish = positional('wh_price_list_publish', 'importId');
export const whPriceListTemplateImport = positional('wh_price_list_template_import', 'input');
export const whFabricGroupImportStage = positional('wh_fabric_group_import_stage', 'input');
export const whFabricGroupImportConfirm = async (importId) =>
  send('wh_fabric_group_import_confirm', { input: { importId } });
export const whFabricGroupImportAbort = async (importId) =>
  send('wh_fabric_group_import_abort', { input: { importId } });

// Subscribes the callback to an event; answers, once in place, the function
// that unsubscribes.
function subscription(channel, withPayload = true) {
  return (callback) => listen(channel, withPayload ? (payload) => callback(payload) : () => callback());
}

export const onStatus = subscription(CHANNEL_STATUS);
export const onFeed = subscription(CHANNEL_FEED);
export const onSnapshot = subscription(CHANNEL_SNAPSHOT);
export const onHydrated = subscription(CHANNEL_HYDRATED, false);
export const onQueue = subscription(CHANNEL_QUEUE);
export const onCommand = subscription(CHANNEL_COMMAND);
export const onUpdateProgress = subscription(CHANNEL_UPDATE_PROGRESS);

// The text shown for a failed call: an error's message, else the value as text.
export const error_text = errorText;

// The command functions pages may reach lazily, with the event names; the
// sign-in and account functions stay out of it.
const ui_api = Object.freeze({
  CHANNEL_STATUS, CHANNEL_FEED, CHANNEL_SNAPSHOT, CHANNEL_HYDRATED, CHANNEL_QUEUE,
  CHANNEL_COMMAND, CHANNEL_UPDATE_PROGRESS,
  loadSnapshot, getAppInfo, checkForUpdate, installUpdate, notifyUpdateAvailable, listCommands,
  retryCommand, discardCommand,
  myTenants, switchTenant, syncActiveTenant, tenantCreate, tenantDelete, tenantAssign, tenantUnassign,
  createOrder, cancelOrder, createDeal, generateDocument, documentOpen, documentDownload,
  setNumberingConfig,
  imagesRoot, hendrakImagesRoot, zeltImagesRoot, glbElements, imageUpload, openPath, openUrl,
  whProductCreate, whProductPatch, whProductDelete, whProductCategorize, whProductCompositionSet,
  whModelCreate, whModelUpdate, whModelCategorize, whModelFabricsDefine, whCategoryCreate,
  whCategoryUpdate, whCategoryDelete, whFabricCreate, whFabricVariantCreate, whFirmUpdate,
  whCompanyCatalogPublish, whCompanyCatalogDelete,
  whStockReceive, whStockAdjust, whStockCountComplete, whStockReturnReport, whStockDamageReport,
  whStockStaleReport, whStockReofferReport, whStockResaleReport, whTransferRequest,
  whAssortmentAssign, whAssortmentRevoke, whDiscountCodeCreate, whDiscountCodeRevoke, whFirmCreate,
  whFirmPriceProfileSet, whProducerFabricPriceSet, whPriceConfigSet, whPriceSet, whOurPriceSet,
  whPriceListStageFromFile, whPriceListMappingSet, whPriceListConfirm, whPriceListVoid,
  whPriceListPublish, whPriceListTemplateImport, whFabricGroupImportStage,
  whFabricGroupImportConfirm, whFabricGroupImportAbort,
});
export default ui_api;
