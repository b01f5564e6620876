// Runs in the page of the test build when KESTRIO_TEST_PAGE_SCRIPT names this
// file (the test build alone reads it; see lib/unattended.js): on every
// change, one console line "KESTRIO-PROBE {id: [x, y, width, height, enabled, moving]}"
// of each element with an id that has a box on the screen, so that a test
// without automation knows what the page shows and where to click. `moving`
// is 1 while an animation or transition of the element or of a box around it
// runs: its box may still change even when no line follows for a while (a
// busy computer runs the probe seldom).
(() => {
  let last = '';
  const moving = (element) => {
    for (let at = element; at; at = at.parentElement) {
      if (at.getAnimations().some((a) => a.playState === 'running')) return 1;
    }
    return 0;
  };
  const report = () => {
    const seen = {};
    for (const element of document.querySelectorAll('[id]')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || getComputedStyle(element).visibility === 'hidden') continue;
      seen[element.id] = [box.x, box.y, box.width, box.height, element.disabled ? 0 : 1].map(Math.round)
        .concat(moving(element));
    }
    const text = JSON.stringify(seen);
    if (text === last) return;
    last = text;
    console.log(`KESTRIO-PROBE ${text}`);
  };
  setInterval(report, 150);
})();
