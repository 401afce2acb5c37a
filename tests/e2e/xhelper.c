/* Test helper for end-to-end scenarios:
 *   xhelper close WINDOW      sends a window manager close request (WM_DELETE_WINDOW)
 *   xhelper shot WINDOW FILE  writes the window's picture as a binary PPM
 *   xhelper focus-away        opens a small window of its own, gives it the
 *                             keyboard's focus, says "focused" and stays until killed
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Sends a ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW, the same request a window
   manager's close button makes. With no event mask it is delivered to the client that created the
   window. It always returns 0. */
static int send_close(Display* d, Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    return 0;
}

/* Writes a P6 header, then one RGB triplet per pixel, row by row. Returns 1 when the window's
   attributes, its image or the output file cannot be had. */
static int write_shot(Display* d, Window w, const char* path) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) return 1;
    XImage* img = XGetImage(d, w, 0, 0, (unsigned)attrs.width, (unsigned)attrs.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    fprintf(f, "P6\n%d %d\n255\n", attrs.width, attrs.height);
    for (int y = 0; y < attrs.height; y++) {
        for (int x = 0; x < attrs.width; x++) {
            unsigned long p = XGetPixel(img, x, y);
            /* The masked channels are shifted down by 16, 8 and 0 bits, which yields bytes for a
               layout with 8 bits per channel and red highest. */
            unsigned char rgb[3] = {(unsigned char)((p & img->red_mask) >> 16),
                                    (unsigned char)((p & img->green_mask) >> 8),
                                    (unsigned char)(p & img->blue_mask)};
            fwrite(rgb, 1, 3, f);
        }
    }
    fclose(f);
    XDestroyImage(img);
    return 0;
}

static int take_focus(Display* d) {
    XSetWindowAttributes attrs;
    /* Override-redirect keeps the window manager from taking over the window, so it maps at once. */
    attrs.override_redirect = True;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &attrs);
    XMapRaised(d, w);
    /* The window must be viewable before it can take the focus, hence the sync between mapping and
       focusing. */
    XSync(d, False);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    printf("focused\n");
    /* Flushed because stdout is likely a pipe whose buffer would hold "focused" back from the
       waiting scenario. */
    fflush(stdout);
    for (;;) pause();
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "focus-away") == 0) {
        Display* d = XOpenDisplay(NULL);
        return d ? take_focus(d) : 1;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: xhelper close WINDOW | shot WINDOW FILE | focus-away\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xhelper: cannot open display\n");
        return 1;
    }
    /* Base 0 accepts a decimal id or one written as 0x-prefixed hex. */
    Window w = (Window)strtoul(argv[2], NULL, 0);
    /* Stays 2 for an unknown command or a shot without a file. */
    int rc = 2;
    if (strcmp(argv[1], "close") == 0) rc = send_close(d, w);
    else if (strcmp(argv[1], "shot") == 0 && argc > 3) rc = write_shot(d, w, argv[3]);
    XCloseDisplay(d);
    return rc;
}
