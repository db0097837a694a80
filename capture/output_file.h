// Output files that are whole or not there.
//
// Every file the capture makes (the WAV, each frame, the video) is written
// under a hidden name, .trilldax-capture-..., in the folder it belongs in, and
// renamed to its own name only once it is complete. rename() within a folder
// replaces the name in one step and needs no new space, so no one ever sees
// half a file under the name, and a capture that fails leaves any earlier
// file of that name as it was. A name that is a symbolic link is followed:
// the file it points to is the one replaced, and the link stays.
//
// The checks below run before the show starts, so that a bad output is
// refused at once rather than after the whole capture. Each returns "" or the
// reason, one line without the file's name in front.
#pragma once

#include <string>

namespace capture {

// The file an output named path stands for: path itself, or the file a
// symbolic link at path points to.
std::string output_target(const std::string& path);

// The folder a file output goes into ("." for a bare name).
std::string folder_of(const std::string& path);

// Whether an output file can be made at target (from output_target): it is
// no folder, may be written if it exists, and its folder exists and takes new
// files. An existing target that is no regular file (a device, a pipe) is
// refused unless other_kinds_ok.
std::string check_output_file(const std::string& target, bool other_kinds_ok);

// Whether dir can take a capture's frames or assets: a folder that takes new
// files. A missing dir is made when its parent folder exists; a missing
// parent is refused, so that a mistyped path makes no tree of folders.
// made says whether it was made here.
std::string prepare_output_folder(const std::string& dir, bool& made);

// A new hidden file in dir, open for writing (close-on-exec), made with the
// mode any new file gets (0666 less the umask): its descriptor, with path set
// to its name; or -1 with error set ("cannot write in DIR: why").
int make_hidden_file(const std::string& dir, std::string& path, std::string& error);

// A new private folder in dir (mode 0700), its name; or "" with error set.
std::string make_hidden_folder(const std::string& dir, std::string& error);

// Renames the whole file at temp to target, replacing what is there: "" or
// "cannot put TARGET in place: why" (temp is then left as it was).
std::string move_into_place(const std::string& temp, const std::string& target);

// The same where nothing is at target yet: true when moved; false when
// something is there or the move failed (temp is then left as it was).
bool move_into_place_if_free(const std::string& temp, const std::string& target);

}  // namespace capture
