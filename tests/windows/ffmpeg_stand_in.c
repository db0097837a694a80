/* A stand-in for FFmpeg's Windows build, which does not run here: copied
 * beside trilldax-capture.exe as ffmpeg.exe and ffprobe.exe, it answers
 * "-version" and writes every other command line it is given, in UTF-8, a
 * line each, into calls.txt beside itself, then ends with status 1 (the
 * capture then fails as with an encoder that ends). So a test sees the
 * names the capture hands FFmpeg, as the child receives them. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

int main(void) {
  const wchar_t* line = GetCommandLineW();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  if (argv != NULL && argc == 2 && wcscmp(argv[1], L"-version") == 0) {
    puts("ffmpeg version stand-in");
    return 0;
  }
  wchar_t log[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(NULL, log, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  wchar_t* slash = wcsrchr(log, L'\\');
  if (slash == NULL) return 2;
  wcscpy(slash + 1, L"calls.txt");
  char text[32768 * 3];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof text, NULL, NULL);
  FILE* calls = _wfopen(log, L"ab");
  if (calls == NULL || bytes <= 0) return 2;
  fwrite(text, 1, (size_t)(bytes - 1), calls);
  fputc('\n', calls);
  fclose(calls);
  return 1;
}
