// Runs in the page of the test build when KESTRIO_TEST_PAGE_SCRIPT names this
// file (the test build alone reads it; see lib/unattended.js): on every
// change, one console line "KESTRIO-PROBE {id: [x, y, width, height, enabled]}"
// of each element with an id that has a box on the screen, so that a test
// without automation knows what the page shows and where to click.
(() => {
  let last = '';
  const report = () => {
    const seen = {};
    for (const element of document.querySelectorAll('[id]')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || getComputedStyle(element).visibility === 'hidden') continue;
      seen[element.id] = [box.x, box.y, box.width, box.height, element.disabled ? 0 : 1].map(Math.round);
    }
    const text = JSON.stringify(seen);
    if (text === last) return;
    last = text;
    console.log(`KESTRIO-PROBE ${text}`);
  };
  setInterval(report, 150);
})();
