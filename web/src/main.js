// Until the screens exist, the page only proves the path to the host.
import './styles.css';
import { invoke, listen, onCloseRequested, mainWindow } from './framework.js';

const app = document.getElementById('app');
const status = document.createElement('p');
status.id = 'bridge-status';
app.appendChild(status);

async function start() {
  await onCloseRequested((event) => event.preventDefault());
  await listen('blocked-app-running', () => {});
  await mainWindow.setFullscreen(true);
  const admin = await invoke('is_running_as_admin');
  status.textContent = `kestrio: bridge ready (admin: ${admin})`;
}

start().catch((error) => {
  status.textContent = `kestrio: ${error}`;
});
