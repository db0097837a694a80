// The show's music as the page fetches it and hands it to the show's programs
// (host/web/web_files.h), on whichever thread runs them.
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

// The file's bytes, or null where the server has none by that name.
async function fetchFile(name) {
  let response;
  try {
    response = await fetch(name);
  } catch (e) {
    throw new Error('The music, ' + name + ', could not be loaded: ' + e.message);
  }
  if (response.status === 404) return null;
  if (!response.ok) {
    throw new Error('The music, ' + name + ', could not be loaded: ' + response.status + ' ' + response.statusText);
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length > maxMusicBytes) {
    throw new Error('The music, ' + name + ', is ' + bytes.length + ' bytes, more than the ' + maxMusicBytes +
      ' the show takes.');
  }
  return bytes;
}

// {bytes, song}: the song file, else a module; an Error that says why when
// there is neither.
export async function fetchMusic() {
  const song = await fetchFile(songFile);
  if (song) return { bytes: song, song: true };
  const module = await fetchFile(moduleFile);
  if (module) return { bytes: module, song: false };
  throw new Error('The music could not be loaded: neither ' + songFile + ' nor ' + moduleFile + ' is here (404).');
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
