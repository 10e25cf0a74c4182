#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ChangedCells.h"
#include "FirePlacement.h"
#include "Palette.h"
#include "SaverOptions.h"
#include "Surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

// The saver's window on the X display: the one it was given or one of its own. A frame is drawn
// into an image that holds one line of pixels a cell row (and a few spare pixels at its end), the
// cells already widened to the scale, and each line is put on the window as many times as the
// scale, one below the other. The image
// lives in memory shared with the display where the display offers that (MIT-SHM) and in our own
// memory otherwise. Only the cells that changed since the frame shown before are drawn and put;
// the rest of the window is black. The colours are the fire's colour table, turned into pixels
// by the window's visual.

namespace pyrelux {

// The display cannot be opened or used: no display, no such window, a visual without true
// colour. The message is a whole sentence without the program's name.
class DisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SaverScreen {
public:
    // Opens the display and finds or makes the window. Throws DisplayError.
    SaverScreen(const SaverOptions& options, const BmpInfo& bmpInfo);
    ~SaverScreen();
    SaverScreen(const SaverScreen&) = delete;
    SaverScreen& operator=(const SaverScreen&) = delete;

    // The connection's file descriptor, to wait on.
    int connection() const;
    // Whether events were read from the connection that have not been handled yet: then there
    // is nothing to wait for.
    bool eventsWaiting() const;
    // Handles every event that has come: exposes, size changes, the keys and the close of a
    // window of our own, the end of the window.
    void handleEvents();
    // Whether the window is gone or was closed.
    bool closed() const { return ended; }
    // Shows frame `frame` (its number) of the fire; nothing when it is the frame shown and the
    // window needs no repaint.
    void show(const Dots& dots, std::uint64_t frame);

private:
    struct Image {
        XImage* ximage = nullptr;
        XShmSegmentInfo segment{};
        bool shared = false;
    };

    void openDisplay();
    Window targetWindow(const SaverOptions& options);
    Window createOwnWindow();
    void readWindow();
    void buildPixels(const BmpInfo& bmpInfo);
    void handleEvent(XEvent& event);
    void fitImage();
    bool createSharedImage(int width, int height);
    void createPlainImage(int width, int height);
    void destroyImage();
    void waitUntilImageIsFree();
    void paintCells(const Dots& dots, const CellRect& rect);
    void putCells(const CellRect& rect, bool last);
    void paintBorders();

    struct DisplayCloser {
        void operator()(Display* connection) const { XCloseDisplay(connection); }
    };

    // Closed last, also when the constructor fails after opening it.
    std::unique_ptr<Display, DisplayCloser> displayOwner;
    Display* display = nullptr;
    Window window = 0;
    bool ownWindow = false;
    bool isRoot = false;
    Atom deleteWindow = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    GC gc = nullptr;
    int shmCompletion = -1;  // the event type of a finished shared put, -1 without shared memory

    CellRect cells;
    FirePlacement placement;
    Image image;
    std::array<unsigned long, PaletteSize> pixelValues{};  // each colour as the visual's pixel
    std::array<std::array<std::uint8_t, 4>, PaletteSize> pixels{};  // the same in the image's bytes
    // The same bytes as words of one, two and four bytes, for images of those pixels.
    std::array<std::uint8_t, PaletteSize> bytePixels{};
    std::array<std::uint16_t, PaletteSize> shortPixels{};
    std::array<std::uint32_t, PaletteSize> wordPixels{};
    unsigned long black = 0;

    Dots shown{};
    std::optional<std::uint64_t> shownFrame;  // none: the window needs a whole repaint
    bool imageBusy = false;                   // a shared put that the display may still be reading
    unsigned long busySerial = 0;             // the number of that put's request
    bool ended = false;
};

}  // namespace pyrelux
