// The page's entry: the window-wide guards go in as soon as the script runs
// (the foreign-window monitor installs its own listeners on import), the
// start-up sequence once the document is parsed.
import './styles.css';
import './monitor.js';
import { installGuards, runStartup } from './startup.js';

installGuards();

const start = () => {
  runStartup().catch((error) => console.error('start-up:', error));
};
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
