// Customers as the orders tell them: one per e-mail address (trimmed, lower
// case), with the orders, the counts, the lifetime value per currency and the
// dates. Pure.

const collator = new Intl.Collator();
const time_text = (value) => (typeof value === 'string' ? value : value == null ? '' : String(value));

// Latest updatedAt first, compared as the locale compares texts.
export const latest_update_first = (a, b) => collator.compare(time_text(b.updatedAt), time_text(a.updatedAt));

function summary(email, orders) {
  orders.sort(latest_update_first);
  let active = 0;
  const sums = new Map();
  for (const order of orders) {
    if (order.status === 'cancelled') continue;
    active += 1;
    const amount = Number(order.amount);
    sums.set(order.currency, (sums.get(order.currency) ?? 0) + (Number.isFinite(amount) ? amount : 0));
  }
  const webshopOrders = orders.filter((order) => order.source === 'webshop');
  return {
    email,
    orders,
    active,
    cancelled: orders.length - active,
    totals: [...sums].sort((a, b) => b[1] - a[1]),
    firstAt: orders.at(-1).createdAt,
    lastAt: orders[0].updatedAt,
    webshopOrders,
    webshopName: webshopOrders.find((order) => order.customerName)?.customerName ?? null,
    webshopPhone: webshopOrders.find((order) => order.customerPhone)?.customerPhone ?? null,
  };
}

// The customers of the orders, the most recently active first.
export function group_customers(orders) {
  const by_email = new Map();
  for (const order of orders ?? []) {
    const email = typeof order?.customerEmail === 'string' ? order.customerEmail.trim().toLowerCase() : '';
    if (!email) continue;
    const list = by_email.get(email);
    if (list) list.push(order);
    else by_email.set(email, [order]);
  }
  const customers = [];
  for (const [email, list] of by_email) customers.push(summary(email, list));
  return customers.sort((a, b) => collator.compare(time_text(b.lastAt), time_text(a.lastAt)));
}

let date_format = null;

// A time text as a date of the system's locale (numeric year, short month,
// numeric day); anything that is not a valid time is given back unchanged.
export function format_date(value) {
  if (typeof value !== 'string' || value === '') return value;
  const time = new Date(value);
  if (Number.isNaN(time.getTime())) return value;
  date_format ??= new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
  return date_format.format(time);
}
