/* Watches the X screen for the first frame that shows a page: prints the monotonic time (seconds,
 * the clock of Python's time.monotonic) at which the area x y w h first holds at least `min`
 * sampled pixels that differ from its bottom-centre pixel (a blank or single-colour window has
 * none), then exits. Usage: kestrane-screen-probe x y w h min deadline-seconds */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: kestrane-screen-probe x y w h min deadline-seconds\n");
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
  long min = atol(argv[5]);
  double deadline = now() + atof(argv[6]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "kestrane-screen-probe: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  printf("ready\n");
  fflush(stdout);
  while (now() < deadline) {
    double taken = now();
    XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (image) {
      unsigned long background = XGetPixel(image, w / 2, h - 1);
      long differing = 0;
      for (int row = 0; row < h; row += 2)
        for (int col = 0; col < w; col += 2)
          if (XGetPixel(image, col, row) != background) ++differing;
      XDestroyImage(image);
      if (differing >= min) {
        printf("%.4f\n", taken);
        return 0;
      }
    }
    usleep(2000);
  }
  return 1;
}
