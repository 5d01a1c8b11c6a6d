/* Creates the window-manager atoms JUCE looks up on a bare X server (Xvfb runs no window manager),
   so that windows opened by the tests never carry a property named by atom 0. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void)
{
    static const char* names[] = {"KWM_WIN_DECORATION",
                                  "WM_CHANGE_STATE",
                                  "WM_DELETE_WINDOW",
                                  "WM_PROTOCOLS",
                                  "WM_STATE",
                                  "WM_TAKE_FOCUS",
                                  "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                  "_MOTIF_WM_HINTS",
                                  "_NET_FRAME_EXTENTS",
                                  "_NET_WM_ALLOWED_ACTIONS",
                                  "_NET_WM_PING",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WORKAREA",
                                  "_WIN_HINTS"};
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "x11_atoms: cannot open the display\n");
        return 1;
    }
    for (unsigned i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        XInternAtom(display, names[i], False);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
