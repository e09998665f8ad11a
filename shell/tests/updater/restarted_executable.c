/* Stands in for a new version of kestrane in the desktop update test: records that it was
   started, with its arguments, in the file named by KESTRANE_UPDATE_MARKER. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* marker = getenv("KESTRANE_UPDATE_MARKER");
  if (!marker) return 2;
  FILE* out = fopen(marker, "w");
  if (!out) return 1;
  fprintf(out, "new version started");
  for (int i = 1; i < argc; ++i) fprintf(out, " %s", argv[i]);
  fprintf(out, "\n");
  return fclose(out) == 0 ? 0 : 1;
}
