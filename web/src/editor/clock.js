// The toolbar clock: hours and minutes of the computer's time, written on
// every full minute.

export function msUntilNextMinute(date) {
  return (60 - date.getSeconds()) * 1000 - date.getMilliseconds();
}

export function formatClock(date) {
  return date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

export function updateToolbarClock() {
  const clock = document.getElementById('toolbar-clock');
  if (!clock) return;
  clock.textContent = formatClock(new Date());
}

export function startToolbarClock() {
  updateToolbarClock();
  setTimeout(() => {
    updateToolbarClock();
    setInterval(updateToolbarClock, 60000);
  }, msUntilNextMinute(new Date()));
}
