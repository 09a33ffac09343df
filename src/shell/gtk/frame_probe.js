// Frame counter of the window benchmark (only when TAVRO_FRAME_PROBE=1), injected at document
// start: once a second it writes to the console, which the shell mirrors to standard output in
// this mode, how many animation frames the page was given and how many frames the welcome
// showcase drew on its canvas in that second, how long the page's animation frame callbacks ran
// in all, and the showcase canvas's size in pixels.
(function () {
  'use strict';
  var drawn = 0;
  var ticks = 0;
  var busy = 0;
  var request = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return request.call(window, function (now) {
      var t0 = performance.now();
      try {
        callback(now);
      } finally {
        busy += performance.now() - t0;
      }
    });
  };
  function count(proto, name) {
    var original = proto[name];
    proto[name] = function () {
      var canvas = this.canvas;
      if (canvas && canvas.closest && canvas.closest('[data-testid="showcase"]')) drawn += 1;
      return original.apply(this, arguments);
    };
  }
  // A frame ends in one put of the pixel buffer, or one copy of a prepared bitmap.
  count(CanvasRenderingContext2D.prototype, 'putImageData');
  count(CanvasRenderingContext2D.prototype, 'drawImage');
  function tick() {
    ticks += 1;
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
  var last = performance.now();
  setInterval(function () {
    var now = performance.now();
    var canvas = document.querySelector('[data-testid="showcase"] canvas');
    var size = canvas ? canvas.width + 'x' + canvas.height : null;
    console.log('TAVRO_FRAME_PROBE ' + JSON.stringify({ ms: Math.round(now - last), frames: ticks, drawn: drawn, scriptMs: Math.round(busy), canvas: size }));
    last = now;
    ticks = 0;
    drawn = 0;
    busy = 0;
  }, 1000);
})();
