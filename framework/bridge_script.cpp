/*
 * Builds the JavaScript source that installs window.__kestrio, the page side of the bridge. The
 * template posts each call in the envelope parse_request reads and turns a reply starting with "!"
 * into a rejected promise carrying the decoded error text. It keeps event listeners in a Map keyed
 * by id and replaces alert and confirm with non-writable, non-configurable functions that post the
 * dialog commands. The two placeholders are then filled with the handler name and the key as
 * single-quoted JavaScript string literals.
 */
#include "framework/bridge_script.h"

namespace kestrio::framework {

// The bridge object keeps the key and its reference to the message handler in
// a closure; the page sees only the call, listener and dispatch functions.
// alert() and confirm() become calls of the dialog commands, which the
// permission list refuses, so they show nothing (confirm answers false).
std::string bridge_script(const std::string& key, const std::string& handler) {
  // JSON.stringify, JSON.parse, Error and postMessage are captured when the script runs, so later
  // reassignment of those globals by the page does not change the bridge's calls. Character code
  // 33 is "!". closeRequested awaits the listeners for the given ids in order, logs their errors,
  // and resolves true if any of them called preventDefault.
  std::string script = R"JS((function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const target = handlers && handlers[@HANDLER@];
  if (!target) return;
  const post = target.postMessage.bind(target);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const key = @KEY@;
  const listeners = new Map();
  const ErrorType = Error;
  // The host answers with the value's JSON text, or with "!" and the error
  // text as a JSON string, which becomes the rejection's message.
  const call = (kind, name, args) =>
    post(stringify({ k: key, t: kind, c: String(name), a: args === undefined ? {} : args })).then((reply) => {
      if (typeof reply === 'string' && reply.charCodeAt(0) === 33) throw new ErrorType(parse(reply.slice(1)));
      return reply;
    });
  const on = (id, fn) => { listeners.set(id, fn); };
  const off = (id) => { listeners.delete(id); };
  const dispatch = (id, payloadText) => {
    const fn = listeners.get(id);
    if (fn) fn(parse(payloadText));
  };
  const closeRequested = async (ids) => {
    let prevented = false;
    const event = { event: 'kestrio://close-requested', preventDefault() { prevented = true; } };
    for (const id of ids) {
      const fn = listeners.get(id);
      if (fn) {
        try { await fn(event); } catch (e) { console.error(e); }
      }
    }
    return prevented;
  };
  Object.defineProperty(window, '__kestrio', {
    value: Object.freeze({ call, on, off, dispatch, closeRequested }),
    writable: false, configurable: false, enumerable: false,
  });
  const refused = (name, answer) => function (message) {
    call('fw', name, { message: message === undefined ? '' : String(message) }).catch(() => {});
    return answer;
  };
  Object.defineProperty(window, 'alert', { value: refused('dialog.message', undefined), writable: false, configurable: false });
  Object.defineProperty(window, 'confirm', { value: refused('dialog.confirm', false), writable: false, configurable: false });
})();
)JS";
  // Only single quotes and backslashes get a backslash, so ab'c becomes 'ab\'c'.
  const auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  };
  // 9 and 5 are the lengths of "@HANDLER@" and "@KEY@". Each call replaces only the first
  // occurrence, which is the one in the template.
  script.replace(script.find("@HANDLER@"), 9, quote(handler));
  script.replace(script.find("@KEY@"), 5, quote(key));
  return script;
}

}  // namespace kestrio::framework
