#include "SaverScreen.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace pyrelux {

namespace {

constexpr int OwnWidth = 960;
constexpr int OwnHeight = 600;
constexpr char OwnTitle[] = "Pyrelux";

// Xlib reports a failed request to one process-wide handler with no room for our own data, so
// the error that the last trapped request raised is kept here.
int trappedError = 0;

extern "C" int keepError(Display* /*display*/, XErrorEvent* error) {
    trappedError = error->error_code;
    return 0;
}

// Xlib ends the process itself once this returns, so the run ends here: with the one line that
// says why, and without the handlers of a normal exit, which would talk to the lost display.
extern "C" int reportLostDisplay(Display* /*display*/) {
    constexpr char Message[] = "pyrelux-saver: lost the connection to the display\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, Message, sizeof Message - 1);
    std::_Exit(1);
}

// Runs request and waits for the display's answer; true when it raised no error.
template <class Request>
bool succeeds(Display* display, Request&& request) {
    XSync(display, False);
    trappedError = 0;
    const bool done = request();
    XSync(display, False);
    return done && trappedError == 0;
}

std::string hexId(unsigned long id) {
    std::array<char, 2 * sizeof id> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), id, 16).ptr;
    return "0x" + std::string(digits.data(), end);
}

// A colour table component 0..252 in the bits of a visual's mask.
unsigned long inMask(std::uint8_t component, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long wide = component;
    const unsigned long value = bits >= 8 ? wide << (bits - 8) : wide >> (8 - bits);
    return (value << shift) & mask;
}

using PixelBytes = std::array<std::array<std::uint8_t, 4>, PaletteSize>;

// Pixels that the image holds beyond the field's width on each line, for the stores of
// paintWords that run past a rectangle's last cell.
constexpr int LineSlack = 8;

// Draws every cell of `rect` as `scale` pixels of its colour into the image of the cells `shown`,
// whose line y holds cell row y of them. Drawing the few unchanged cells inside a changed
// rectangle too keeps the writes whole and in order, which costs less than picking out the
// changed cells.
template <int Bytes>
void paintLines(XImage& image, const PixelBytes& pixels, const Dots& dots, CellRect shown,
                CellRect rect, int scale) {
    const std::size_t blockBytes = static_cast<std::size_t>(scale) * Bytes;
    const auto lineBytes = static_cast<std::size_t>(image.bytes_per_line);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint8_t* values = dots.data() + dotIndex(rect.left, y);
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(image.data) +
                            static_cast<std::size_t>(y - shown.top) * lineBytes +
                            static_cast<std::size_t>(rect.left - shown.left) * blockBytes;
        for (int column = 0; column < rect.width; ++column) {
            const auto& pixel = pixels[values[column]];
            for (int x = 0; x < scale; ++x) {
                std::memcpy(out, pixel.data(), Bytes);
                out += Bytes;
            }
        }
    }
}

// The same for pixels of 1, 2 or 4 bytes, written as whole words: each cell is stored as chunks
// of LineSlack pixels, which the compiler turns into a few wide stores, and the next cell starts
// `scale` pixels on, over what the last chunk wrote too far. The last cell of a row writes up to
// LineSlack - 1 pixels past the rectangle: into cells of the line that are not put this frame
// (each row of cells belongs to one rectangle at most), or into the slack at the line's end.
template <class Word>
void paintWords(XImage& image, const std::array<Word, PaletteSize>& words, const Dots& dots,
                CellRect shown, CellRect rect, int scale) {
    const auto lineBytes = static_cast<std::size_t>(image.bytes_per_line);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint8_t* values = dots.data() + dotIndex(rect.left, y);
        Word* out =
            reinterpret_cast<Word*>(image.data +
                                    static_cast<std::size_t>(y - shown.top) * lineBytes) +
            static_cast<std::size_t>(rect.left - shown.left) * static_cast<std::size_t>(scale);
        for (int column = 0; column < rect.width; ++column) {
            const Word word = words[values[column]];
            for (int x = 0; x < scale; x += LineSlack) {
                for (int i = 0; i < LineSlack; ++i) {
                    out[x + i] = word;
                }
            }
            out += scale;
        }
    }
}

// A pixel's bytes as one word in the machine's order, ready to be stored.
template <class Word>
std::array<Word, PaletteSize> wordsOf(const PixelBytes& pixels) {
    std::array<Word, PaletteSize> words{};
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        std::memcpy(&words[i], pixels[i].data(), sizeof(Word));
    }
    return words;
}

}  // namespace

SaverScreen::SaverScreen(const SaverOptions& options, const BmpInfo& bmpInfo)
    : cells(options.area == SaverArea::Surface ? WholeSurface : FireField),
      placement(placeField(0, 0, cells)) {
    openDisplay();
    window = targetWindow(options);
    readWindow();
    buildPixels(bmpInfo);
    XGCValues values{};
    values.foreground = black;
    values.graphics_exposures = False;
    gc = XCreateGC(display, window, GCForeground | GCGraphicsExposures, &values);
    // Asked first in general terms: XShm's own query complains on stderr when it is missing.
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (XQueryExtension(display, "MIT-SHM", &opcode, &eventBase, &errorBase)) {
        shmCompletion = eventBase + ShmCompletion;
    }
    fitImage();
    if (ownWindow) {
        XMapWindow(display, window);
    }
    XFlush(display);
}

SaverScreen::~SaverScreen() {
    destroyImage();
    if (gc) {
        XFreeGC(display, gc);
    }
    if (ownWindow) {
        XDestroyWindow(display, window);
    }
}

void SaverScreen::openDisplay() {
    XSetIOErrorHandler(reportLostDisplay);
    display = XOpenDisplay(nullptr);
    if (!display) {
        const std::string name = XDisplayName(nullptr);
        if (name.empty()) {
            throw DisplayError("no display to draw on: DISPLAY is not set");
        }
        throw DisplayError("cannot open the display '" + name + "'");
    }
    displayOwner.reset(display);
    XSetErrorHandler(keepError);
}

Window SaverScreen::targetWindow(const SaverOptions& options) {
    switch (options.target) {
        case SaverTarget::WindowId:
            return static_cast<Window>(options.windowId);
        case SaverTarget::Root:
            isRoot = true;
            if (const char* named = std::getenv("XSCREENSAVER_WINDOW"); named && *named) {
                try {
                    return static_cast<Window>(parseWindowId(named, "XSCREENSAVER_WINDOW"));
                } catch (const std::exception& error) {
                    throw DisplayError(error.what());
                }
            }
            return DefaultRootWindow(display);
        case SaverTarget::OwnWindow:
            break;
    }
    return createOwnWindow();
}

Window SaverScreen::createOwnWindow() {
    ownWindow = true;
    const int screen = DefaultScreen(display);
    const Window own =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, OwnWidth, OwnHeight, 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, own, OwnTitle);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, own, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(OwnTitle),
                    static_cast<int>(std::strlen(OwnTitle)));
    XClassHint classHint{};
    std::string name = "pyrelux-saver";
    std::string className = "Pyrelux-saver";
    classHint.res_name = name.data();
    classHint.res_class = className.data();
    XSetClassHint(display, own, &classHint);
    deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, own, &deleteWindow, 1);
    XSelectInput(display, own, ExposureMask | StructureNotifyMask | KeyPressMask);
    return own;
}

void SaverScreen::readWindow() {
    XWindowAttributes attributes{};
    if (!succeeds(display,
                  [&] { return XGetWindowAttributes(display, window, &attributes) != 0; })) {
        throw DisplayError("there is no window " + hexId(window) + " on the display");
    }
    visual = attributes.visual;
    depth = attributes.depth;
    windowWidth = attributes.width;
    windowHeight = attributes.height;
    if (visual->c_class != TrueColor) {
        throw DisplayError("the window " + hexId(window) +
                           " has no true-colour visual, and the fire needs one");
    }
    if (!ownWindow) {
        // Other clients may watch the same window: selecting events adds ours beside theirs.
        XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    }
}

void SaverScreen::buildPixels(const BmpInfo& bmpInfo) {
    const ColourTable table = colourTable(bmpInfo);
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        pixelValues[i] = inMask(table[i].red, visual->red_mask) |
                         inMask(table[i].green, visual->green_mask) |
                         inMask(table[i].blue, visual->blue_mask);
    }
}

int SaverScreen::connection() const {
    return ConnectionNumber(display);
}

bool SaverScreen::eventsWaiting() const {
    return XEventsQueued(display, QueuedAlready) > 0;
}

void SaverScreen::handleEvents() {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(event);
    }
}

void SaverScreen::handleEvent(XEvent& event) {
    if (event.type == shmCompletion) {
        // A word that came during the wait for an earlier frame is not the last put's.
        if (event.xany.serial >= busySerial) {
            imageBusy = false;
        }
        return;
    }
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) {
                if (isRoot) {
                    // A root window's size follows the screen's, which is not always announced.
                    XWindowAttributes attributes{};
                    if (XGetWindowAttributes(display, window, &attributes)) {
                        windowWidth = attributes.width;
                        windowHeight = attributes.height;
                        fitImage();
                    }
                }
                shownFrame.reset();
            }
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == window && (event.xconfigure.width != windowWidth ||
                                                      event.xconfigure.height != windowHeight)) {
                windowWidth = event.xconfigure.width;
                windowHeight = event.xconfigure.height;
                fitImage();
                shownFrame.reset();
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window) {
                ended = true;
                ownWindow = false;  // nothing left to destroy
            }
            break;
        case ClientMessage:
            if (ownWindow && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                ended = true;
            }
            break;
        case KeyPress:
            if (ownWindow) {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (key == XK_q || key == XK_Q || key == XK_Escape) {
                    ended = true;
                }
            }
            break;
        default:
            break;
    }
}

void SaverScreen::fitImage() {
    placement = placeField(windowWidth, windowHeight, cells);
    const int imageWidth = placement.width() + LineSlack;
    if (image.ximage && image.ximage->width == imageWidth) {
        return;
    }
    destroyImage();
    if (shmCompletion < 0 || !createSharedImage(imageWidth, cells.height)) {
        createPlainImage(imageWidth, cells.height);
    }
    const int bytes = image.ximage->bits_per_pixel / 8;
    if (image.ximage->bits_per_pixel % 8 != 0 || bytes < 1 || bytes > 4) {
        const int bits = image.ximage->bits_per_pixel;
        destroyImage();
        throw DisplayError("the display's pixels of " + std::to_string(bits) +
                           " bits are not drawn by the saver");
    }
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        for (int b = 0; b < bytes; ++b) {
            const int shift = image.ximage->byte_order == LSBFirst ? 8 * b : 8 * (bytes - 1 - b);
            pixels[i][static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(pixelValues[i] >> shift);
        }
    }
    bytePixels = wordsOf<std::uint8_t>(pixels);
    shortPixels = wordsOf<std::uint16_t>(pixels);
    wordPixels = wordsOf<std::uint32_t>(pixels);
}

bool SaverScreen::createSharedImage(int width, int height) {
    XImage* ximage = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap,
                                     nullptr, &image.segment, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height));
    if (!ximage) {
        return false;
    }
    const std::size_t size =
        static_cast<std::size_t>(ximage->bytes_per_line) * static_cast<std::size_t>(height);
    image.segment.shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (image.segment.shmid < 0) {
        XDestroyImage(ximage);
        return false;
    }
    image.segment.shmaddr = static_cast<char*>(::shmat(image.segment.shmid, nullptr, 0));
    // Once both sides are attached the segment goes away with the last of them, however the
    // process ends.
    const bool attached =
        image.segment.shmaddr != reinterpret_cast<char*>(-1) && succeeds(display, [&] {
            image.segment.readOnly = False;
            return XShmAttach(display, &image.segment) != 0;
        });
    ::shmctl(image.segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        // A display on another machine cannot reach our memory.
        if (image.segment.shmaddr != reinterpret_cast<char*>(-1)) {
            ::shmdt(image.segment.shmaddr);
        }
        XDestroyImage(ximage);
        return false;
    }
    ximage->data = image.segment.shmaddr;
    image.ximage = ximage;
    image.shared = true;
    return true;
}

void SaverScreen::createPlainImage(int width, int height) {
    XImage* ximage =
        XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!ximage) {
        throw DisplayError("no image of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels can be made for the display");
    }
    const std::size_t size =
        static_cast<std::size_t>(ximage->bytes_per_line) * static_cast<std::size_t>(height);
    // XDestroyImage frees the pixels with free().
    ximage->data = static_cast<char*>(std::malloc(size));
    if (!ximage->data) {
        XDestroyImage(ximage);
        throw DisplayError("not enough memory for a picture of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels");
    }
    image.ximage = ximage;
    image.shared = false;
}

void SaverScreen::destroyImage() {
    if (!image.ximage) {
        return;
    }
    if (image.shared) {
        XShmDetach(display, &image.segment);
        XSync(display, False);
        XDestroyImage(image.ximage);  // leaves the shared pixels alone
        ::shmdt(image.segment.shmaddr);
    } else {
        XDestroyImage(image.ximage);
    }
    image = Image{};
    imageBusy = false;
}

void SaverScreen::waitUntilImageIsFree() {
    if (imageBusy) {
        // Every request before this one is done when the display answers, the last put too.
        XSync(display, False);
        imageBusy = false;
    }
}

void SaverScreen::paintCells(const Dots& dots, const CellRect& rect) {
    XImage& ximage = *image.ximage;
    const int scale = placement.scale;
    switch (ximage.bits_per_pixel) {
        case 8:
            paintWords(ximage, bytePixels, dots, cells, rect, scale);
            break;
        case 16:
            paintWords(ximage, shortPixels, dots, cells, rect, scale);
            break;
        case 24:
            paintLines<3>(ximage, pixels, dots, cells, rect, scale);
            break;
        default:
            paintWords(ximage, wordPixels, dots, cells, rect, scale);
            break;
    }
}

void SaverScreen::putCells(const CellRect& rect, bool last) {
    const int scale = placement.scale;
    const int fromX = (rect.left - cells.left) * scale;
    const auto width = static_cast<unsigned>(rect.width * scale);
    // The image holds one line of pixels a cell row; each of the block's lines on the window is
    // a put of that one line.
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const int fromY = y - cells.top;
        for (int line = 0; line < scale; ++line) {
            const int toY = placement.top + fromY * scale + line;
            if (image.shared) {
                // The frame's last put asks for word when the display is done with the image.
                const bool frameDone = last && y + 1 == rect.top + rect.height && line + 1 == scale;
                if (frameDone) {
                    // The display's word comes with the number of the put that asked for it.
                    busySerial = NextRequest(display);
                    imageBusy = true;
                }
                XShmPutImage(display, window, gc, image.ximage, fromX, fromY,
                             placement.left + fromX, toY, width, 1, frameDone ? True : False);
            } else {
                XPutImage(display, window, gc, image.ximage, fromX, fromY, placement.left + fromX,
                          toY, width, 1);
            }
        }
    }
}

void SaverScreen::paintBorders() {
    const int right = placement.left + placement.width();
    const int bottom = placement.top + placement.height();
    std::vector<XRectangle> borders;
    const auto add = [&](int x, int y, int width, int height) {
        if (width > 0 && height > 0) {
            borders.push_back({static_cast<short>(x), static_cast<short>(y),
                               static_cast<unsigned short>(width),
                               static_cast<unsigned short>(height)});
        }
    };
    add(0, 0, windowWidth, placement.top);
    add(0, bottom, windowWidth, windowHeight - bottom);
    add(0, placement.top, placement.left, placement.height());
    add(right, placement.top, windowWidth - right, placement.height());
    if (!borders.empty()) {
        XFillRectangles(display, window, gc, borders.data(), static_cast<int>(borders.size()));
    }
}

void SaverScreen::show(const Dots& dots, std::uint64_t frame) {
    if (shownFrame == frame || ended) {
        return;
    }
    waitUntilImageIsFree();
    if (!shownFrame) {
        paintCells(dots, cells);
        paintBorders();
        putCells(cells, true);
    } else {
        const std::vector<CellRect> changed = changedRectangles(shown, dots, cells);
        for (std::size_t i = 0; i < changed.size(); ++i) {
            paintCells(dots, changed[i]);
            putCells(changed[i], i + 1 == changed.size());
        }
    }
    shown = dots;
    shownFrame = frame;
    XFlush(display);
}

}  // namespace pyrelux
