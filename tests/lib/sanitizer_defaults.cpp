// Built into every unit test: the sanitizers' settings travel with the
// binary, so a test run by hand behaves as under ctest.
//
// The show never releases what it allocates at start-up (it lives as long as
// the show), and a test process runs the show many times; libmikmod and
// libdbus (started by SDL's video layer) keep state of their own for the life
// of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:allocate_start_up_block\n"
         "leak:show::prepare_timeline\n"
         "leak:libmikmod.so\n"
         "leak:libdbus-1.so\n";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
