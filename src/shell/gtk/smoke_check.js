// Self-check run inside the real window by the GUI smoke test (only when TAVRO_SMOKE_TEST=1):
// one command round trip, an unknown command, one event through the back end, an inline script
// that the page policy must refuse, and the page painted only once its scripts have run. The
// result is written to the console, which the shell mirrors to standard output in this mode, as
// are the Add Task page's input and its facts once it shows.
(function () {
  'use strict';
  var shell = window.__TAVRO_SHELL__;
  var internals = window.__TAVRO_SHELL_INTERNALS__;
  window.__everHidden = document.visibilityState === 'hidden';
  document.addEventListener('visibilitychange', function () { if (document.visibilityState === 'hidden') window.__everHidden = true; });
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function check() {
    var result = {};
    try { result.packaged = await internals.invoke('is_app_packaged'); } catch (e) { result.packagedError = String(e); }
    console.log('TAVRO_SMOKE_FIRST_ANSWER');
    try { await internals.invoke('no_such_command'); } catch (e) { result.unknown = e; }
    var heard = new Promise(function (resolve) { shell.event.listen('smoke-ping', function (e) { resolve(e.payload); }); });
    await sleep(100);
    await shell.event.emit('smoke-ping', 'pong');
    result.event = await Promise.race([heard, sleep(5000).then(function () { return null; })]);
    await shell.event.emit('ffmpeg-log', 'Smoke test event');
    window.__inlineRan = false;
    var s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    await sleep(300);
    result.inlineBlocked = window.__inlineRan === false;
    await sleep(1500);
    result.status = (document.querySelector('[data-testid="backend-status"]') || {}).textContent || null;
    // Long before the window's time limit for showing a page whose scripts never end: the page
    // is on screen and the window has not hidden it at any point.
    result.paintedAfterScripts = document.visibilityState === 'visible' && !window.__everHidden;
    // A fresh profile is signed out: the sign-in gate holds the window (the first-run set-up
    // screen comes after it) and offers both ways in.
    for (var i = 0; i < 50 && !result.gate; i++) {
      var gate = document.querySelector('[data-testid="auth-gate-welcome"]');
      if (gate && /Sign in with GitHub/.test(gate.textContent || '') && /Sign in with Google/.test(gate.textContent || ''))
        result.gate = 'sign-in';
      else await sleep(100);
    }
    console.log('TAVRO_SMOKE_RESULT ' + JSON.stringify(result));
  }
  // The window opens the main page, whose launch gate sends a fresh start to the welcome page;
  // there the check enters the workspace the way a person does, and runs on the main page.
  async function enterWorkspace() {
    for (var i = 0; i < 100; i++) {
      var button = Array.from(document.querySelectorAll('button')).find(function (b) {
        return /Continue without project/.test(b.textContent || '');
      });
      if (button) {
        button.click();
        return;
      }
      await sleep(100);
    }
    console.log('TAVRO_SMOKE_RESULT ' + JSON.stringify({ error: 'the welcome page never offered to continue' }));
  }
  // What the Add Task page shows as its input and what its picker promises, reported whenever they
  // change (the file drop test drops a file on the window and reads the input it took).
  function watchAddTask() {
    var last = null;
    setInterval(function () {
      var page = document.querySelector('[data-testid="page-addtask"]');
      if (!page) return;
      var input = page.querySelector('[data-testid="input-path"]');
      var picker = page.querySelector('[data-testid="input-picker"]');
      var facts = page.querySelector('[data-testid="media-stats"]');
      var shown = JSON.stringify({
        input: input ? input.getAttribute('title') || '' : '',
        picker: picker ? (picker.textContent || '').trim() : '',
        facts: facts ? (facts.textContent || '').trim() : '',
      });
      if (shown !== last) {
        last = shown;
        console.log('TAVRO_SMOKE_ADD_TASK ' + shown);
      }
    }, 200);
  }
  if (location.pathname.endsWith('App.html')) {
    check();
    watchAddTask();
  } else enterWorkspace();
})();
