// The program frame: start-up, the 401-frame title, the main show until a key
// is waiting, shut-down. Runs on whichever host the executable links.
#pragma once

namespace show {

// The title phase always runs exactly this many frames.
inline constexpr int title_frames = 401;

// Runs the whole show once and returns the exit status: 0 after a normal end,
// 1 when the music cannot be started or a start-up allocation fails.
int run_show();

}  // namespace show
