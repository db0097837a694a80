// The show's music as the page fetches it and hands it to the show's programs
// (host/web/web_files.h), on whichever thread runs them; and the programs
// made from the WebAssembly the page fetched.
//
// The page's folder holds the song file, zozoro.song: zozoro.mod without its
// samples, which the program makes again from their instruments' names when
// the page loads, the same bytes the native build writes. A folder without
// the song file may hold a module of its own as zozoro.mod, which is played
// instead.
const songFile = 'zozoro.song';
const moduleFile = 'zozoro.mod';
// As host/web/web_files.h's max_music_bytes.
const maxMusicBytes = 2 * 1024 * 1024;

// {bytes, song}: the song file, else a module, through load(name, progress,
// missingOk) (loader.js's) with progress(name) for each; an Error that says
// why when there is neither.
export async function fetchMusic(load, progress) {
  for (const [name, song] of [[songFile, true], [moduleFile, false]]) {
    const bytes = await load(name, progress && progress(name), true);
    if (!bytes) continue;
    if (bytes.length > maxMusicBytes) {
      throw new Error('The music, ' + name + ', is ' + bytes.length + ' bytes, more than the ' + maxMusicBytes +
        ' the show takes.');
    }
    return { bytes, song };
  }
  throw new Error('The music could not be loaded: neither ' + songFile + ' nor ' + moduleFile + ' is here (404).');
}

// The options each of the show's programs is made with (trilldax.js,
// trilldax-capture.js): its WebAssembly from the bytes the page loaded
// (wasm, a promise of them, name their file; where they could not be loaded
// the loader says so), its lines to print(text), and fail(line) where it
// cannot start or aborts. Emscripten's own line of an abort is not the
// show's: it is left out of the console.
export function programOptions(name, wasm, print, fail) {
  return {
    print,
    printErr: (text) => {
      if (!text.startsWith('Aborted(')) print(text);
    },
    noInitialRun: true,
    onAbort: (what) => fail('The show stopped: ' + what),
    instantiateWasm(imports, receive) {
      wasm.then((bytes) => WebAssembly.instantiate(bytes, imports).then((made) => receive(made.instance),
        (e) => fail('The page cannot load ' + name + ': ' + e.message + '. Reload the page.')), () => {});
      return {};
    },
  };
}

// Hands the music to a program before its show starts: null, or the one line
// that says why it cannot be played.
export function handMusic(program, music) {
  const at = program._web_music_buffer(music.bytes.length);
  if (at === 0) return 'The music is ' + music.bytes.length + ' bytes, more than the show takes.';
  program.HEAPU8.set(music.bytes, at);
  const error = program._web_music_ready(music.song ? 1 : 0);
  if (error === 0) return null;
  const end = program.HEAPU8.indexOf(0, error);
  return 'The song, ' + songFile + ', cannot be read: ' +
    new TextDecoder().decode(program.HEAPU8.subarray(error, end));
}
