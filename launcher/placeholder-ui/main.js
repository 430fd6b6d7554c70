// Placeholder main page: a frameless title bar and the "page loaded" signal.
(function () {
  const tm = window.__TM__;
  if (!tm) return;
  const win = (action) => tm.invoke('plugin:window|' + action).catch((e) => console.error(e));
  document.getElementById('bar').addEventListener('mousedown', (e) => {
    if (e.button === 0 && e.target.tagName !== 'BUTTON') win('start_dragging');
  });
  document.getElementById('bar').addEventListener('dblclick', (e) => {
    if (e.target.tagName !== 'BUTTON') win('toggle_maximize');
  });
  document.getElementById('min').addEventListener('click', () => win('minimize'));
  document.getElementById('max').addEventListener('click', () => win('toggle_maximize'));
  document.getElementById('close').addEventListener('click', () => win('close'));
  tm.invoke('plugin:app|version').then((v) => {
    document.getElementById('version').textContent = 'Versie ' + v;
  }, () => {});
  tm.invoke('main_ready').catch((e) => console.error(e));
})();
