// The status chip of an order, shared by the list and the detail.
import { format_currency, format_time, translate } from '../i18n.js';
import { status_chip } from './elements.js';

// Its title: the cancel reason, or how the order was paid.
export function order_chip_title(order) {
  if (order?.paymentMethod) {
    const paid = order.paidAmount === undefined || order.paidAmount === null
      ? translate('paid {method}', { method: order.paymentMethod })
      : translate('paid {method} {amount}', {
        method: order.paymentMethod, amount: format_currency(order.paidAmount, order.currency),
      });
    return order.paidAt ? `${paid} · ${format_time(order.paidAt)}` : paid;
  }
  return order?.status === 'cancelled' ? (order.cancelReason ?? '') : '';
}

export function order_chip(order) {
  return status_chip(order?.status, translate(order?.status ?? ''), order_chip_title(order));
}
