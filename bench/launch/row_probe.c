/* Watches an area of the X screen for one picture: the Library's first tree row as a calibration
 * start drew it.
 *   kestrane-row-probe save x y w h file
 *     keeps the area's pixels as they are now in `file`.
 *   kestrane-row-probe match x y w h file deadline-seconds
 *     prints "ready", then the monotonic time (seconds, the clock of Python's time.monotonic) at
 *     which the area first shows the kept picture, and exits; status 1 at the deadline. The area
 *     shows it when at least 80% of the kept picture's ink (its pixels clearly unlike its
 *     bottom-centre pixel, the row's background) is ink again, and ink where the picture has none
 *     comes to at most a fifth of that: the same letters in the same place, whatever the text's
 *     smoothing in this frame; a blank area, another page or an error page there do not count. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Whether two 24-bit pixels are clearly unlike: their channels differ by more than 60 in all. */
static int unlike(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d += abs((int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff));
  return d > 60;
}

static int grab(Display* display, int x, int y, int w, int h, uint32_t* pixels) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, (unsigned)w, (unsigned)h,
                            AllPlanes, ZPixmap);
  if (!image) return 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) pixels[row * w + col] = (uint32_t)XGetPixel(image, col, row);
  XDestroyImage(image);
  return 1;
}

int main(int argc, char** argv) {
  int save = argc == 7 && strcmp(argv[1], "save") == 0;
  int match = argc == 8 && strcmp(argv[1], "match") == 0;
  if (!save && !match) {
    fprintf(stderr,
            "usage: kestrane-row-probe save x y w h file | match x y w h file deadline-seconds\n");
    return 2;
  }
  int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
    fprintf(stderr, "kestrane-row-probe: bad area\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "kestrane-row-probe: no display\n");
    return 1;
  }
  size_t count = (size_t)w * (size_t)h;
  uint32_t* kept = calloc(count, sizeof *kept);
  uint32_t* seen = calloc(count, sizeof *seen);
  if (!kept || !seen) return 1;
  if (save) {
    FILE* file = fopen(argv[6], "wb");
    if (!file || !grab(display, x, y, w, h, kept) ||
        fwrite(kept, sizeof *kept, count, file) != count)
      return 1;
    return fclose(file) == 0 ? 0 : 1;
  }
  FILE* file = fopen(argv[6], "rb");
  if (!file || fread(kept, sizeof *kept, count, file) != count) {
    fprintf(stderr, "kestrane-row-probe: no picture of that size in %s\n", argv[6]);
    return 1;
  }
  fclose(file);
  size_t corner = (size_t)(h - 1) * w + w / 2;
  uint32_t background = kept[corner];
  long ink = 0;
  for (size_t i = 0; i < count; ++i) ink += unlike(kept[i], background);
  if (ink < 20) {
    fprintf(stderr, "kestrane-row-probe: the kept picture is blank\n");
    return 1;
  }
  double deadline = now() + atof(argv[7]);
  printf("ready\n");
  fflush(stdout);
  while (now() < deadline) {
    double taken = now();
    if (grab(display, x, y, w, h, seen)) {
      long same = 0, extra = 0;
      for (size_t i = 0; i < count; ++i) {
        int now_ink = unlike(seen[i], seen[corner]);
        if (unlike(kept[i], background))
          same += now_ink;
        else
          extra += now_ink;
      }
      if (same * 5 >= ink * 4 && extra * 5 <= ink) {
        printf("%.4f\n", taken);
        return 0;
      }
    }
    usleep(2000);
  }
  return 1;
}
