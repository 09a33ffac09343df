// First command of the GUI smoke test, sent at document start, before any of the page's own
// scripts have loaded: it shows that the window's command path answers as soon as a page exists.
// The answer is written to the console, which the shell mirrors to standard output in this mode.
(function () {
  'use strict';
  window.__TAVRO_SHELL_INTERNALS__.invoke('is_app_packaged').then(
    function () { console.log('TAVRO_SMOKE_IPC_READY'); },
    function (e) { console.log('TAVRO_SMOKE_IPC_FAILED ' + String(e)); },
  );
})();
