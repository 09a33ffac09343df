// Self-check run inside the real window by the GUI smoke test (only when TAVRO_SMOKE_TEST=1):
// one command round trip, an unknown command, one event through the back end, an inline script
// that the page policy must refuse, and the page painted only once its scripts have run. The
// result is written to the console, which the shell mirrors to standard output in this mode, as
// are the Add Task page's input and its facts once it shows, and, on the sign-in gate, whether the
// Cancel button of a sign-in under way shows its whole label at the window's size.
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
    // Started a few seconds later: a sign-in started at once upset the painted-after-scripts check.
    if (result.gate) setTimeout(watchSignInCancel, 3000);
  }
  // The pieces of a button's text that a box between them cuts: a piece outside the button or
  // outside a box that clips, or a clipping box whose content is wider than the box.
  function cutPieces(button) {
    var faults = [];
    var walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      var clips = [button];
      for (var box = node.parentElement; box && box !== button; box = box.parentElement)
        if (getComputedStyle(box).overflowX !== 'visible') clips.push(box);
      var range = document.createRange();
      range.selectNodeContents(node);
      Array.from(range.getClientRects()).filter(function (r) { return r.width > 0; }).forEach(function (piece) {
        clips.forEach(function (clip) {
          var c = clip.getBoundingClientRect();
          if (piece.left < c.left - 0.5 || piece.right > c.right + 0.5)
            faults.push({ text: node.textContent, piece: [Math.round(piece.left), Math.round(piece.right)], box: [Math.round(c.left), Math.round(c.right)] });
        });
      });
      clips.forEach(function (clip) {
        if (clip.scrollWidth > clip.clientWidth + 1) faults.push({ text: node.textContent, scroll: [clip.scrollWidth, clip.clientWidth] });
      });
    }
    return faults;
  }
  // Keeps a GitHub sign-in under way (the test's profile opens addresses with a program that only
  // notes them; one that timed out is started again) and reports the Cancel button beside its note
  // whenever the window's size or the button changes.
  function watchSignInCancel() {
    var last = null;
    var started = 0;
    setInterval(function () {
      var waiting = document.querySelector('[data-testid="auth-gate-waiting"]');
      if (!waiting && Date.now() - started > 5000) {
        var start = Array.from(document.querySelectorAll('button')).find(function (b) { return /Sign in with GitHub/.test(b.textContent || ''); });
        if (start && !start.disabled) {
          started = Date.now();
          start.click();
        }
      }
      var button = waiting && Array.from(waiting.querySelectorAll('button')).find(function (b) { return /Canc/.test(b.textContent || ''); });
      var shown = JSON.stringify({
        size: window.innerWidth + 'x' + window.innerHeight,
        label: button ? (button.textContent || '').trim() : null,
        cut: button ? cutPieces(button) : null,
      });
      if (shown !== last) {
        last = shown;
        console.log('TAVRO_SMOKE_SIGN_IN_CANCEL ' + shown);
      }
    }, 200);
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
