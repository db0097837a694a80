// Start-up and shut-down of the window host, around the show (show/main.cpp):
//
//   start()   before anything else: SDL's video on a real display, the
//             handlers for SIGINT and SIGTERM. false: it printed one line on
//             stderr saying what failed, and the program should end non-zero.
//   stop()    after the show: SDL shut down, the present log written.
//
// Environment: TRILLDAX_PRESENT_LOG=FILE records the CLOCK_MONOTONIC time (ns)
// of every present, kept in memory and written to FILE, one per line, by
// stop(): what bench/window-pacing.sh measures the pacing with.
#pragma once

namespace window_host {

bool start();
void stop();

}  // namespace window_host
