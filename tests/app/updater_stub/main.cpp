// Stands in for the updater: writes how it was started to $QX_UPDATER_MARKER.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* marker = std::getenv("QX_UPDATER_MARKER");
  if (!marker) return 2;
  std::FILE* f = std::fopen(marker, "w");
  if (!f) return 3;
  std::fprintf(f, "argc=%d\n%s\n", argc, argv[0]);
  std::fclose(f);
  return 0;
}
