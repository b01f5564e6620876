// Notices of the editor screen: a column in the bottom-right corner, newest at
// the bottom; each notice fades out after four seconds.

const KIND_COLOURS = {
  info: '#1976d2',
  success: '#2e7d32',
  warn: '#f9a825',
  error: '#c62828',
};

function toastHost() {
  let host = document.getElementById('kes-toast-host');
  if (!host) {
    host = document.createElement('div');
    host.id = 'kes-toast-host';
    Object.assign(host.style, {
      position: 'fixed',
      right: '16px',
      bottom: '16px',
      zIndex: '10001',
      display: 'flex',
      flexDirection: 'column',
      gap: '8px',
    });
    document.body.appendChild(host);
  }
  return host;
}

export function showEditorToast(text, kind = 'info') {
  const notice = document.createElement('div');
  notice.className = 'kes-toast';
  notice.textContent = String(text);
  Object.assign(notice.style, {
    color: '#fff',
    background: KIND_COLOURS[kind] || KIND_COLOURS.info,
    padding: '10px 14px',
    borderRadius: '10px',
    boxShadow: '0 6px 18px #0003',
    fontSize: '14px',
    maxWidth: '420px',
    overflowWrap: 'anywhere',
    wordBreak: 'break-word',
  });
  toastHost().appendChild(notice);
  setTimeout(() => {
    notice.style.transition = 'opacity 0.25s ease, transform 0.25s ease';
    notice.style.opacity = '0';
    notice.style.transform = 'translateY(6px)';
    setTimeout(() => notice.remove(), 250);
  }, 4000);
  return notice;
}
