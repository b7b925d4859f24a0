import { invoke, listen, errorText } from './bridge.js';

const byId = (id) => document.getElementById(id);

function showStatus(status) {
  byId('bus-state').textContent = status?.state ?? 'connecting';
  byId('bus-detail').textContent = status?.detail ?? '';
}

function showError(error) {
  const line = byId('error');
  line.textContent = errorText(error);
  line.hidden = false;
}

async function start() {
  await listen('bus://status', showStatus);
  const info = await invoke('app_info');
  byId('app-name').textContent = info.name;
  byId('app-version').textContent = info.version;
  document.body.dataset.ready = 'true';
}

start().catch(showError);
