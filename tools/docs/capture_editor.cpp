// Loads a Zorvek.clap, embeds its editor in a window of its own on the X display, and saves what
// the screen shows of that window as a PNG: the picture of the editor the README shows.
//
//     capture_editor <Zorvek.clap> <picture.png>
//
// Run it on a virtual X server with HOME at a folder of its own (tools/docs/capture_editor.sh
// does both), so that the editor finds no user files and no window manager draws a frame.

#include "plugin/clap/abi/ClapGui.h"
#include "plugin/clap/abi/ClapPlugin.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <png.h>
#include <thread>
#include <vector>

namespace
{
int fail(const char* what)
{
    std::fprintf(stderr, "capture_editor: %s\n", what);
    return 1;
}

// The module asks the host for extensions; this host offers none.
const void* noExtension(const clap_host_t*, const char*)
{
    return nullptr;
}

void ignoreRequest(const clap_host_t*)
{}

bool embeddedWindowShowing(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return false;
    bool showing = false;
    for (unsigned i = 0; i < count && !showing; ++i)
    {
        XWindowAttributes attributes{};
        showing = XGetWindowAttributes(display, children[i], &attributes) != 0
                  && attributes.map_state == IsViewable;
    }
    XFree(children);
    return showing;
}

// The contents of the screen's top-left width x height pixels as 8-bit RGB rows. The root window
// is read, not the host's, because a window's image leaves out children of another depth.
std::vector<unsigned char> screenPixels(Display* display, unsigned width, unsigned height)
{
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
    };
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            rgb.push_back(channel(pixel, image->red_mask));
            rgb.push_back(channel(pixel, image->green_mask));
            rgb.push_back(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

bool writePng(const char* path,
              unsigned width,
              unsigned height,
              const std::vector<unsigned char>& rgb)
{
    png_image picture{};
    picture.version = PNG_IMAGE_VERSION;
    picture.width = width;
    picture.height = height;
    picture.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&picture, path, 0, rgb.data(), 0, nullptr) != 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: capture_editor <Zorvek.clap> <picture.png>");
    const char* modulePath = argv[1];
    const char* picturePath = argv[2];

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return fail("no X display");
    void* library = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return fail(dlerror());
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    if (entry == nullptr || !entry->init(modulePath))
        return fail("the module has no working clap_entry");
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    if (factory == nullptr || factory->get_plugin_count(factory) == 0)
        return fail("the module offers no plug-in");

    const clap_host_t host{kClapVersion,
                           nullptr,
                           "Zorvek editor capture",
                           "Ostrelworks",
                           "",
                           "1.0",
                           noExtension,
                           ignoreRequest,
                           ignoreRequest,
                           ignoreRequest};
    const auto* descriptor = factory->get_plugin_descriptor(factory, 0);
    const auto* plugin = factory->create_plugin(factory, &host, descriptor->id);
    if (plugin == nullptr || !plugin->init(plugin))
        return fail("the plug-in did not start");
    const auto* gui =
        static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, kClapExtGui));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (gui == nullptr || !gui->create(plugin, kClapWindowApiX11, false)
        || !gui->get_size(plugin, &width, &height) || width == 0 || height == 0)
        return fail("the plug-in has no X11 editor");

    const Window window = XCreateSimpleWindow(
        display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0x000000);
    XMapWindow(display, window);
    XSync(display, False);
    clap_window_t parent{};
    parent.api = kClapWindowApiX11;
    parent.x11 = window;
    if (!gui->set_parent(plugin, &parent) || !gui->show(plugin))
        return fail("the editor did not open in the host window");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!embeddedWindowShowing(display, window))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return fail("the editor's window never showed");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The module paints on its own message thread: give it time to draw the face and the knobs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    XSync(display, False);
    const auto rgb = screenPixels(display, width, height);
    const bool written = !rgb.empty() && writePng(picturePath, width, height, rgb);

    gui->destroy(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    if (!written)
        return fail("the picture could not be written");
    std::printf("capture_editor: %ux%u editor written to %s\n", width, height, picturePath);
    return 0;
}
