// Placeholder splash page: shows the version, then tells the launcher it is done.
(function () {
  const tm = window.__TM__;
  if (!tm) return;
  tm.invoke('plugin:app|version').then((v) => {
    document.getElementById('version').textContent = 'Versie ' + v;
  }, () => {});
  setTimeout(() => tm.invoke('splash_done').catch((e) => console.error(e)), 1200);
})();
