// Test tool for the window on the X display, found by its title:
//   window_tool size TITLE   prints "WIDTHxHEIGHT min MINWxMINH icon WxH" (size, minimum size
//                            hint and the first image of _NET_WM_ICON, 0x0 without one)
//   window_tool close TITLE  closes it the way a window manager does when the user
//                            clicks the close button, by sending WM_DELETE_WINDOW
// Exits 1 when no such window is on screen.
//   window_tool shot FILE    keeps the whole screen as a PNG once it is still: grabs taken
//                            200 ms apart until three agree (the page has finished drawing),
//                            40 at most; exits 1 when the file cannot be written
//   window_tool row Y RRGGBB COUNT [SECONDS]
//                            waits (10 s by default) until the screen's pixel row Y holds
//                            COUNT pixels of that colour or more; exits 1 when it does not
// One process does what took an image program per grab and a checksum per comparison: on a busy
// machine each process started is slow, and a window test takes many screenshots.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// GTK also names its hidden client-leader window after the program: only a
// window on screen is the one a user can close.
bool is_shown(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

bool has_title(Display* display, Window window, const char* title) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return false;
    bool same = std::strcmp(reinterpret_cast<const char*>(property.value), title) == 0;
    XFree(property.value);
    return same;
}

Window find_window(Display* display, Window root, const char* title) {
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (has_title(display, children[i], title) && is_shown(display, children[i])) found = children[i];
        else found = find_window(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// The size of the first image of the window's icon property, which GTK fills
// from the window icon: width, height, then that many pixels.
std::pair<long, long> icon_size(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success ||
        !data) {
        return {0, 0};
    }
    std::pair<long, long> size{0, 0};
    if (format == 32 && count == 2) {
        auto* values = reinterpret_cast<long*>(data);  // Xlib hands 32-bit items out as longs
        size = {values[0], values[1]};
    }
    XFree(data);
    return size;
}

// An area of the screen as 8-bit red, green and blue, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// The lowest set bit of a colour mask, and the mask's value there scaled to 8 bits.
int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

unsigned char channel(unsigned long pixel, unsigned long mask, int shift) {
    const unsigned long top = mask >> shift;
    return top ? static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / top) : 0;
}

struct ImageFree {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageFree>;

// Rows y .. y + height of the screen as the server holds them, or none when it refuses them.
Image grab(Display* display, int y, int height) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    return Image(XGetImage(display, DefaultRootWindow(display), 0, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap));
}

Picture rgb_of(XImage& image) {
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    const int rs = shift_of(image.red_mask), gs = shift_of(image.green_mask), bs = shift_of(image.blue_mask);
    unsigned char* out = picture.rgb.data();
    for (int row = 0; row < image.height; ++row) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(&image, x, row);
            *out++ = channel(pixel, image.red_mask, rs);
            *out++ = channel(pixel, image.green_mask, gs);
            *out++ = channel(pixel, image.blue_mask, bs);
        }
    }
    return picture;
}

// Fast compression: the pictures are kept for a person looking into a failure, not for their size.
bool write_png(const Picture& picture, const char* path) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int row = 0; row < picture.height; ++row)
            png_write_row(png, picture.rgb.data() + static_cast<size_t>(row) * picture.width * 3);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// The whole screen grabbed into memory shared with the X server, which writes it there: a shot grabs it three
// times or more, and through the socket each grab is 6 MB copied by the server, the kernel twice and this process.
class SharedScreen {
public:
    explicit SharedScreen(Display* display) : display_(display) {
        const int screen = DefaultScreen(display);
        if (!XShmQueryExtension(display)) return;
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &segment_, static_cast<unsigned>(DisplayWidth(display, screen)),
                                 static_cast<unsigned>(DisplayHeight(display, screen)));
        if (!image_) return;
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (segment_.shmid < 0) return;
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        attached_ = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &segment_);
        XSync(display, False);
        // Marked for removal now that both sides hold it: it goes when they let go, however this process ends.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
    }
    ~SharedScreen() {
        if (attached_) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
        }
        if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    SharedScreen(const SharedScreen&) = delete;
    SharedScreen& operator=(const SharedScreen&) = delete;

    bool ready() const { return attached_; }
    // The screen as it is now, or none when the server refused it.
    XImage* grab() { return XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes) ? image_ : nullptr; }

private:
    Display* display_;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

// The screen's grabs one after the other, through shared memory where the server offers it, else through the socket.
class Grabs {
public:
    explicit Grabs(Display* display) : display_(display), shared_(display) {}
    XImage* next() {
        if (shared_.ready()) return shared_.grab();
        copied_ = grab(display_, 0, DisplayHeight(display_, DefaultScreen(display_)));
        return copied_.get();
    }

private:
    Display* display_;
    SharedScreen shared_;
    Image copied_;
};

bool same_bytes(const XImage* image, const std::vector<char>& bytes) {
    return image && bytes.size() == static_cast<size_t>(image->bytes_per_line) * image->height &&
           std::memcmp(image->data, bytes.data(), bytes.size()) == 0;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The accessibility bus can tell of a new screen before the web process has painted it, and on a busy
// machine it may paint nothing for a while: the screen counts as still once unchanged for 400 ms.
int shot(Display* display, const char* path) {
    Grabs grabs(display);
    XImage* now = grabs.next();
    std::vector<char> before;
    int unchanged = 0;
    for (int tries = 1; tries < 40 && unchanged < 2 && now; ++tries) {
        before.assign(now->data, now->data + static_cast<size_t>(now->bytes_per_line) * now->height);
        pause_ms(200);
        now = grabs.next();
        unchanged = same_bytes(now, before) ? unchanged + 1 : 0;
    }
    if (!now || !write_png(rgb_of(*now), path)) {
        std::fprintf(stderr, "window_tool: could not keep the screen as %s\n", path);
        return 1;
    }
    return 0;
}

int row_colour(Display* display, int argc, char** argv) {
    const int y = std::atoi(argv[2]);
    const unsigned long colour = std::strtoul(argv[3], nullptr, 16);
    const long wanted = std::atol(argv[4]);
    const double seconds = argc == 6 ? std::atof(argv[5]) : 10.0;
    const unsigned char rgb[3] = {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                                  static_cast<unsigned char>(colour)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long seen = 0;
    do {
        Image image = grab(display, y, 1);
        const Picture line = image ? rgb_of(*image) : Picture{};
        seen = 0;
        for (size_t i = 0; i + 2 < line.rgb.size(); i += 3)
            seen += std::memcmp(&line.rgb[i], rgb, 3) == 0;
        if (seen >= wanted) return 0;
        pause_ms(200);
    } while (std::chrono::steady_clock::now() < deadline);
    std::fprintf(stderr, "window_tool: the pixel row %d holds %ld pixels of #%s, not %ld\n", y, seen, argv[3], wanted);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shot_verb = argc == 3 && std::strcmp(argv[1], "shot") == 0;
    const bool row_verb = (argc == 5 || argc == 6) && std::strcmp(argv[1], "row") == 0;
    if (!shot_verb && !row_verb &&
        (argc != 3 || (std::strcmp(argv[1], "size") != 0 && std::strcmp(argv[1], "close") != 0))) {
        std::fprintf(stderr, "usage: window_tool size|close TITLE | shot FILE | row Y RRGGBB COUNT [SECONDS]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_tool: cannot open the display\n");
        return 1;
    }
    if (shot_verb || row_verb) {
        const int status = shot_verb ? shot(display, argv[2]) : row_colour(display, argc, argv);
        XCloseDisplay(display);
        return status;
    }
    const char* title = argv[2];
    Window window = find_window(display, DefaultRootWindow(display), title);
    if (!window) {
        std::fprintf(stderr, "window_tool: no window titled %s on screen\n", title);
        XCloseDisplay(display);
        return 1;
    }
    if (std::strcmp(argv[1], "size") == 0) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        XSizeHints hints{};
        long supplied = 0;
        const bool has_min = XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize);
        auto [icon_width, icon_height] = icon_size(display, window);
        std::printf("%dx%d min %dx%d icon %ldx%ld\n", attributes.width, attributes.height,
                    has_min ? hints.min_width : 0, has_min ? hints.min_height : 0, icon_width, icon_height);
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
