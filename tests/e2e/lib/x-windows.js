import { waitFor } from './processes.js';

// The windows the X server shows: every viewable child of the root window,
// override-redirect ones (menus, pop-ups) included, as "ID" or "ID override",
// with " tooltip" after an override-redirect window whose type is a tooltip's.
// A native menu or a select's list is one of them while it is open.
export async function viewableWindows(desktop) {
  const script = `
    for id in $(xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) .*/\\1/p'); do
      info=$(xwininfo -id "$id" 2>/dev/null) || continue
      case "$info" in *"Map State: IsViewable"*) ;; *) continue ;; esac
      case "$info" in
        *"Override Redirect State: yes"*)
          case "$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null)" in
            *_NET_WM_WINDOW_TYPE_TOOLTIP*) echo "$id override tooltip" ;;
            *) echo "$id override" ;;
          esac ;;
        *) echo "$id" ;;
      esac
    done`;
  const r = await desktop.x('sh', ['-c', script]);
  return r.stdout.split('\n').filter(Boolean).sort();
}

// The windows of `after` that `before` did not have.
export const added = (before, after) => after.filter((w) => !before.includes(w));

// Opens the list of the page's select `id` with a click at its middle through
// the X server; answers the list's window (a new override-redirect one).
export async function openSelectList(k, id) {
  const box = await k.execute(`const r = document.getElementById(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, id);
  const before = await viewableWindows(k.desktop);
  await k.desktop.x('xdotool', ['mousemove', String(box.x), String(box.y), 'click', '1']);
  let list;
  await waitFor(async () => (list = added(before, await viewableWindows(k.desktop)).find((w) => w.endsWith(' override'))),
    5000, `the list of #${id} did not open`);
  return list.split(' ')[0];
}

export const isViewable = async (k, window) =>
  (await k.desktop.x('xwininfo', ['-id', window], { check: false })).stdout.includes('IsViewable');

// Closes an open list with Escape, as a person would, and waits until it is gone.
export async function closeSelectList(k, list) {
  await k.desktop.x('xdotool', ['key', 'Escape']);
  await waitFor(async () => !(await isViewable(k, list)), 5000, 'the list did not close');
}
