// The page's loader: the one script that comes with the page itself (the
// build writes it, minified, into index.html), since it says what happens
// when the page's other files do not load. A classic script, run before
// them; it gives them, in window.trilldax:
//
//   say(text), fail(text)   the page's one line; fail also ends the loading
//                           (state 'failed') and hides the start screen
//   load(name, ...)         a file's bytes, fetched with its progress
//   whyNot(script)          the line for a script that does not run
//   notRun(script, ran)     that line said, while the page loads
//   watchFor(script)        notRun unless the script runs in time; ran() for
//                           page.js itself
//   stallMs                 how long nothing may come before a file stalls
//
// A file that cannot load is one line that names it and says what to do:
// missing or refused by the server, of the wrong kind, cut short, or stalled
// (nothing for stallMs). Where page.js or a script it imports cannot load, no
// module runs at all: whyNot follows the imports to the file at fault.
var trilldax = { state: 'loading', line: '' };
((t) => {
  const stallMs = (t.stallMs = 8000);
  const runMs = 6000;  // how long a script may take to run once asked for
  const release = "All of the release's files belong beside index.html.";
  const el = (id) => document.getElementById(id);
  t.say = (text) => {
    t.line = el('line').textContent = text;
  };
  t.fail = (text) => {
    t.state = 'failed';
    el('start').hidden = el('screen').hidden = true;
    t.say(text);
  };

  // The bytes of the file name, or null for a 404 where missingOk;
  // progress(bytes so far, the whole or 0) as they come; fresh: past the
  // browser's cache.
  t.load = async (name, progress, missingOk, fresh) => {
    const abort = new AbortController();
    const fault = (why) => Error('The page cannot load ' + name + ': ' + why);
    let timer;
    const stall = () => {
      clearTimeout(timer);
      timer = setTimeout(() => abort.abort(), stallMs);
    };
    let response;
    let type;
    const parts = [];
    let got = 0;
    stall();
    try {
      response = await fetch(name, { signal: abort.signal, cache: fresh ? 'no-store' : 'default' });
      type = (response.headers.get('content-type') || 'no type').split(';')[0];
      if (response.status === 404 && missingOk) return null;
      if (!response.ok) {
        throw fault('the server says ' + response.status + '. ' + (response.status === 404 ? release :
          'Try again later.'));
      }
      if (/\.js$/.test(name) && !/javascript/.test(type)) {
        throw fault('it came as ' + type + ', and browsers run only JavaScript. Serve .js files as text/javascript.');
      }
      // A compressed file's length is not that of the bytes read.
      const total = response.headers.get('content-encoding') ? 0 : +response.headers.get('content-length');
      const reader = response.body.getReader();
      for (let part; !(part = await reader.read()).done; stall()) {
        parts.push(part.value);
        got += part.value.length;
        if (progress) progress(got, total);
      }
    } catch (e) {
      if (e.message.startsWith('The page')) throw e;
      throw fault(abort.signal.aborted ? 'nothing came for ' + stallMs / 1000 + ' s. Reload the page.' :
        response ? 'it came cut short. Reload the page.' : 'no answer from the server. Reload the page.');
    } finally {
      clearTimeout(timer);
    }
    const bytes = new Uint8Array(got);
    parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
    if (/\.wasm$/.test(name) && String.fromCharCode(...bytes.subarray(0, 4)) !== '\0asm') {
      throw fault('it came as ' + type + ', not WebAssembly. ' + release);
    }
    return bytes;
  };

  // The first file of the script and of those it imports that cannot load,
  // or a plain line where all of them can.
  t.whyNot = async (name) => {
    const seen = new Set();
    const check = async (file) => {
      if (seen.has(file)) return;
      seen.add(file);
      const text = new TextDecoder().decode(await t.load(file, null, false, true));
      for (const m of text.matchAll(/from\s*["']\.\/([^"']+)["']/g)) await check(m[1]);
    };
    try {
      await check(name);
      return name + ' loads but does not run: reload the page.';
    } catch (e) {
      return e.message;
    }
  };

  // While the page loads, its line for a script that does not run, unless
  // ran says by then that it does.
  t.notRun = async (name, ran) => {
    const line = await t.whyNot(name);
    if (t.state === 'loading' && !(ran && ran.done)) t.fail(line);
  };

  // notRun(name) where the script has not run runMs after it was asked for;
  // the function returned says that it runs.
  t.watchFor = (name) => {
    const ran = () => {
      ran.done = true;
      clearTimeout(timer);
    };
    const timer = setTimeout(() => t.notRun(name, ran), runMs);
    return ran;
  };
  t.ran = t.watchFor('page.js');
})(trilldax);
