// The web page's show: the program frame on the web host (host/web/web.h),
// started by the page's script after the user's gesture. When the show
// returns, the page shows the console.
#include "host/web/web.h"
#include "show/program.h"

int main() {
  const int status = show::run_show();
  web_host::show_ended(status);
  return status;
}
