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
