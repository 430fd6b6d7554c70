import './styles/splash.css';
import { windowAction } from './lib/bridge';
import { commands } from './lib/commands';

// Long enough for the short intro to play; the main window is prepared meanwhile.
const SPLASH_MS = 2000;

const status = document.getElementById('sp-status');

document.getElementById('sp')?.addEventListener('mousedown', (e) => {
  if (e.button === 0) windowAction('start_dragging').catch(() => {});
});

setTimeout(() => {
  commands.splashDone().then(
    () => {
      if (status) status.textContent = 'Klaar';
    },
    (text) => {
      if (status) status.textContent = String(text);
    },
  );
}, SPLASH_MS);
