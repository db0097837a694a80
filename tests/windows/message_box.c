/* A message box of another program, for the Windows tests: run under Wine
 * in the same prefix (and so on the same desktop) as the program.
 *
 *   message_box TITLE SECONDS
 *
 * Waits up to SECONDS for a message box (a dialog of class #32770) titled
 * TITLE, prints its text in UTF-8, and presses its OK button. Exit status 0
 * when one came, 1 when none came in time, 2 for a bad command line. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <io.h>

static BOOL CALLBACK print_text(HWND child, LPARAM unused) {
  wchar_t class_name[32], text[4096];
  char utf8[3 * 4096];
  int length;
  (void)unused;
  if (!GetClassNameW(child, class_name, 32) || lstrcmpiW(class_name, L"Static") != 0) return TRUE;
  if (GetWindowTextW(child, text, 4096) == 0) return TRUE; /* the icon */
  length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (length > 1) {
    fwrite(utf8, 1, (size_t)(length - 1), stdout);
    fputc('\n', stdout);
  }
  return TRUE;
}

int main(void) {
  int argc = 0;
  _setmode(_fileno(stdout), _O_BINARY);
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc != 3) {
    fprintf(stderr, "usage: message_box TITLE SECONDS\n");
    return 2;
  }
  const DWORD until = GetTickCount() + (DWORD)(_wtof(argv[2]) * 1000);
  for (;;) {
    HWND box = FindWindowW(L"#32770", argv[1]);
    if (box != NULL) {
      EnumChildWindows(box, print_text, 0);
      fflush(stdout);
      SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
      return 0;
    }
    if ((LONG)(GetTickCount() - until) >= 0) return 1;
    Sleep(50);
  }
}
