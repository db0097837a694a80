// The page's folder as the show's programs see it: one file, zozoro.mod, held
// in memory.
//
// The show reads its music by name with the platform layer's
// portable::read_file("zozoro.mod"). The page's programs are built without
// Emscripten's file system (its script is most of what a visit would load,
// for one file), and their read_file is this file's, which the link takes
// instead of the platform layer's (portable/files.cpp, whose std::error_code
// categories would bring the library's whole printf and its error texts
// along): the module's name (given by the program's entry point,
// show::module_file) gives the module the page handed over; every other name
// is not found.
//
// The page hands over what it fetched before the show starts: the module
// itself, or the song file (music/module.h: the module without its samples),
// whose samples are made here with the very code (music/) and the very
// arithmetic that write zozoro.mod at build time, so the bytes are the
// build's to the last one.
//
//   web_music_buffer(length)  room for length bytes (at most max_music_bytes),
//                             which the page fills; 0 when too long
//   web_music_ready(song)     the bytes are a song file (1) or a module (0); 0
//                             on success, else the address of one line saying
//                             why the song file cannot be read
//   web_module / web_module_length   the module the show will open, for the
//                             page's checks
#pragma once

#include <cstdint>

namespace web_files {

// The most a page may hand over: a song file or a module far larger than the
// show's own would not fit in the programs' fixed memory beside the mixer.
inline constexpr int max_music_bytes = 2 * 1024 * 1024;

// The name the show opens its module by.
void serve_module_as(const char* name);

}  // namespace web_files

extern "C" {
std::uint8_t* web_music_buffer(int length);
const char* web_music_ready(int score);
const std::uint8_t* web_module();
int web_module_length();
}
