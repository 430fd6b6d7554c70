import './styles/base.css';
import './styles/controls.css';
import { mount, tick } from 'svelte';
import { followServices } from './lib/bridge';
import { commands } from './lib/commands';
import { settings } from './lib/stores';

// Give the settings a moment so the first picture already has the right side bar; the
// window is still hidden behind the splash meanwhile.
const SETTINGS_WAIT_MS = 2500;

async function boot() {
  // Before any page sends a request: the launcher's word on a service may come back
  // before the components that asked have all been mounted.
  followServices();
  // The settings are asked for first: the app's own code (most of the page's script)
  // loads and compiles while the launcher answers.
  const loaded = settings.load();
  const app = import('./App.svelte');
  await Promise.race([loaded, new Promise((resolve) => setTimeout(resolve, SETTINGS_WAIT_MS))]);
  const { default: App } = await app;
  const target = document.getElementById('app');
  if (!target) return;
  mount(App, { target });
  await tick();
  // A hidden window may never get an animation frame, so no requestAnimationFrame here:
  // the page has been built once the current task ends.
  setTimeout(() => {
    commands.mainReady().catch((text) => console.warn('main_ready:', text));
  }, 0);
}

void boot();
