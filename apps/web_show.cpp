// The web page's show: the program frame on the web host (host/web/web.h),
// started by the page's script after the user's gesture, once the page has
// handed over the music (host/web/web_files.h). When the show returns, the
// page shows the console.
#include "host/web/web.h"
#include "host/web/web_files.h"
#include "show/program.h"

int main() {
  web_files::serve_module_as(show::module_file);
  const int status = show::run_show();
  web_host::show_ended(status);
  return status;
}
