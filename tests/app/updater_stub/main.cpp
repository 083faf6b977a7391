// Stands in for the updater: writes how it was started to $QX_UPDATER_MARKER;
// with $QX_UPDATER_HOLD it then runs on until that file exists (two minutes
// at most).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* marker = std::getenv("QX_UPDATER_MARKER");
  const char* hold = std::getenv("QX_UPDATER_HOLD");
  if (marker) {
    std::FILE* f = std::fopen(marker, "w");
    if (!f) return 3;
    std::fprintf(f, "argc=%d\n%s\n", argc, argv[0]);
    std::fclose(f);
  }
  if (hold) {
    for (int i = 0; i < 1200 && ::access(hold, F_OK) != 0; ++i) ::usleep(100000);
    return 0;
  }
  return marker ? 0 : 2;
}
