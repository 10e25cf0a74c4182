#include "GifWriter.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "GifLzwEncoder.h"
#include "OutputScale.h"

namespace pyrelux {

namespace {

static_assert(std::endian::native == std::endian::little, "rows are compared eight bytes a load");

constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t ApplicationLabel = 0xFF;
constexpr std::uint8_t ImageSeparator = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;
constexpr std::uint8_t DoNotDispose = 1 << 2;  // disposal method 1, in the control block's flags
constexpr std::uint8_t HasTransparency = 1;
// A global table of 256 colours with 8 bits a primary: flag, resolution 7, size 7.
constexpr std::uint8_t GlobalTableOf256 = 0xF7;

std::uint64_t loadWord(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The first and the last x at which two rows of the surface differ; first is SurfaceWidth when
// they do not.
struct RowChange {
    int first = SurfaceWidth;
    int last = -1;
};

RowChange compareRows(const std::uint8_t* now, const std::uint8_t* before) {
    static_assert(SurfaceWidth % 8 == 0);
    RowChange change;
    for (int x = 0; x < SurfaceWidth; x += 8) {
        const std::uint64_t difference = loadWord(now + x) ^ loadWord(before + x);
        if (difference != 0) {
            change.first = x + std::countr_zero(difference) / 8;
            break;
        }
    }
    for (int x = SurfaceWidth - 8; x >= change.first - change.first % 8; x -= 8) {
        const std::uint64_t difference = loadWord(now + x) ^ loadWord(before + x);
        if (difference != 0) {
            change.last = x + (63 - std::countl_zero(difference)) / 8;
            break;
        }
    }
    return change;
}

// The smallest code size that holds every index up to `largest`; GIF wants at least 2.
int minimumCodeSizeFor(std::uint8_t largest) {
    return std::max(2, static_cast<int>(std::bit_width(largest)));
}

// Row loops over the changed rectangle, written without branches so that they vectorise.

// The largest index a changed cell of the row takes, or `largest` if that is larger.
std::uint8_t largestChangedIn(const std::uint8_t* now, const std::uint8_t* before, int width,
                              std::uint8_t largest) {
    for (int x = 0; x < width; ++x) {
        const auto changed = static_cast<std::uint8_t>(0 - (now[x] != before[x]));
        largest = std::max(largest, static_cast<std::uint8_t>(now[x] & changed));
    }
    return largest;
}

// The row with every unchanged cell as `unchanged`, and the largest index in it.
std::uint8_t markUnchanged(const std::uint8_t* __restrict now,
                           const std::uint8_t* __restrict before, int width, std::uint8_t unchanged,
                           std::uint8_t* __restrict out) {
    std::uint8_t largest = 0;
    for (int x = 0; x < width; ++x) {
        out[x] = now[x] == before[x] ? unchanged : now[x];
        largest = std::max(largest, out[x]);
    }
    return largest;
}

void putLittle16(std::vector<std::uint8_t>& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

// Codes one frame into the bytes of its control extension and image: the first frame whole,
// any other as what changed since the frame before it.
class FrameCoder {
public:
    explicit FrameCoder(int outputScale) : scale(outputScale) {}

    // Appends the frame to `bytes`; `previous` is null for the first frame.
    void code(const Dots* previous, const Dots& dots, std::vector<std::uint8_t>& bytes) {
        writeImage(
            previous == nullptr ? prepareWholeFrame(dots) : prepareChangedCells(*previous, dots),
            bytes);
    }

private:
    // Where a frame's image goes, in surface cells (display coordinates), and how it is coded.
    struct FrameImage {
        int left = 0, top = 0, width = 0, height = 0;
        int transparent = -1;  // the transparent index, or -1 for none
        int minimumCodeSize = 2;
        bool changesNothing = false;  // one output pixel, whatever the scale
    };

    FrameImage prepareWholeFrame(const Dots& dots);
    FrameImage prepareChangedCells(const Dots& previous, const Dots& dots);
    static int chooseTransparent(const Dots& previous, const Dots& dots, const FrameImage& image);
    void writeImage(const FrameImage& image, std::vector<std::uint8_t>& bytes);

    int scale;
    std::vector<std::uint8_t> cells;   // the image's indices, top row first, one per cell
    std::vector<std::uint8_t> pixels;  // the same at the output's scale
    std::vector<std::uint8_t> blocks;
    GifLzwEncoder encoder;
};

FrameCoder::FrameImage FrameCoder::prepareWholeFrame(const Dots& dots) {
    cells.resize(SurfaceSize);
    for (int y = 0; y < SurfaceHeight; ++y) {
        std::copy_n(dots.data() + dotIndex(0, y), SurfaceWidth,
                    cells.data() + static_cast<std::ptrdiff_t>(y) * SurfaceWidth);
    }
    FrameImage image;
    image.width = SurfaceWidth;
    image.height = SurfaceHeight;
    image.minimumCodeSize = minimumCodeSizeFor(*std::max_element(cells.begin(), cells.end()));
    return image;
}

FrameCoder::FrameImage FrameCoder::prepareChangedCells(const Dots& previous, const Dots& dots) {
    FrameImage image;
    int left = SurfaceWidth, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < SurfaceHeight; ++y) {
        const RowChange change =
            compareRows(dots.data() + dotIndex(0, y), previous.data() + dotIndex(0, y));
        if (change.last >= 0) {
            left = std::min(left, change.first);
            right = std::max(right, change.last);
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (right < 0) {
        // Nothing changed: one pixel as it already is keeps the frame and its delay.
        cells.assign(1, GetDot(dots, 0, 0));
        image.width = image.height = 1;
        image.changesNothing = true;
        image.minimumCodeSize = minimumCodeSizeFor(cells[0]);
        return image;
    }
    image.left = left;
    image.top = top;
    image.width = right - left + 1;
    image.height = bottom - top + 1;

    image.transparent = chooseTransparent(previous, dots, image);

    cells.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    std::uint8_t* out = cells.data();
    std::uint8_t largest = 0;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* now = dots.data() + dotIndex(left, y);
        if (image.transparent < 0) {
            std::copy_n(now, image.width, out);
            largest = std::max(largest, *std::max_element(out, out + image.width));
        } else {
            largest = std::max(largest,
                               markUnchanged(now, previous.data() + dotIndex(left, y), image.width,
                                             static_cast<std::uint8_t>(image.transparent), out));
        }
        out += image.width;
    }
    image.minimumCodeSize = minimumCodeSizeFor(largest);
    return image;
}

// Any index no changed cell takes can stand for "as before". The first choice is the last index
// of the code size the changed cells need anyway, which costs no bits and which a burning fire
// seldom reaches; no changed cell takes it unless it is their largest, which one pass that
// vectorises finds. Only then are the indices counted, for the lowest free one; when all 256 are
// taken there is none.
int FrameCoder::chooseTransparent(const Dots& previous, const Dots& dots, const FrameImage& image) {
    const auto now = [&](int y) { return dots.data() + dotIndex(image.left, y); };
    const auto before = [&](int y) { return previous.data() + dotIndex(image.left, y); };
    const int bottom = image.top + image.height - 1;
    std::uint8_t largestChanged = 0;
    for (int y = image.top; y <= bottom; ++y) {
        largestChanged = largestChangedIn(now(y), before(y), image.width, largestChanged);
    }
    const auto candidate =
        static_cast<std::uint8_t>((1u << minimumCodeSizeFor(largestChanged)) - 1);
    if (largestChanged != candidate) {
        return candidate;
    }

    // An unchanged cell marks the extra entry, so that the loop only stores.
    std::array<std::uint8_t, PaletteSize + 1> used{};
    for (int y = image.top; y <= bottom; ++y) {
        const std::uint8_t* rowNow = now(y);
        const std::uint8_t* rowBefore = before(y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t same = 0u - static_cast<std::uint32_t>(rowNow[x] == rowBefore[x]);
            used[(rowNow[x] & ~same) | (PaletteSize & same)] = 1;
        }
    }
    const auto unused = std::find(used.begin(), used.end() - 1, 0);
    return unused == used.end() - 1 ? -1 : static_cast<int>(unused - used.begin());
}

void FrameCoder::writeImage(const FrameImage& image, std::vector<std::uint8_t>& bytes) {
    const int pixelsPerCell = image.changesNothing ? 1 : scale;
    const int width = image.width * pixelsPerCell;
    const int height = image.height * pixelsPerCell;
    const std::uint8_t* firstRow = cells.data();
    if (pixelsPerCell > 1) {
        // Each cell becomes a scale x scale block: widen every row, then repeat it.
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        std::uint8_t* out = pixels.data();
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* row = cells.data() + static_cast<std::ptrdiff_t>(y) * image.width;
            std::uint8_t* const wideRow = out;
            out = widenRow(row, image.width, scale, out);
            for (int repeat = 1; repeat < scale; ++repeat) {
                out = std::copy_n(wideRow, width, out);
            }
        }
        firstRow = pixels.data();
    }
    encoder.encode(
        firstRow, static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
        image.minimumCodeSize, blocks,
        pixelsPerCell == 1 ? GifLzwEncoder::LastCodeForNoise : GifLzwEncoder::LastCodeForBlocks);

    bytes.insert(
        bytes.end(),
        {ExtensionIntroducer, GraphicControlLabel, 4,
         static_cast<std::uint8_t>(DoNotDispose | (image.transparent >= 0 ? HasTransparency : 0))});
    putLittle16(bytes, GifFrameDelay);
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(std::max(image.transparent, 0)), 0});
    bytes.push_back(ImageSeparator);
    putLittle16(bytes, image.left * pixelsPerCell);
    putLittle16(bytes, image.top * pixelsPerCell);
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    bytes.push_back(0);  // no local colour table, not interlaced
    bytes.push_back(static_cast<std::uint8_t>(image.minimumCodeSize));
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    bytes.push_back(0);  // the empty block that ends the image
}

// The cores this process may run on.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace

// With one core, the caller's thread codes and writes each frame. With more, it only copies each
// frame into a job and queues it: coder threads code the jobs in any order, each against the
// frame before it, which the job carries, and a writer thread writes them in the order they came.
// At most mostInFlight jobs exist, and they are reused, so no frame costs an allocation.
class AnimatedGifWriter::Pipeline {
public:
    Pipeline(const OutputFile& output, int outputScale, unsigned threads)
        : file(output), scale(outputScale), ownCoder(outputScale) {
        if (threads > 0) {
            mostInFlight = 4 * threads;
            for (unsigned i = 0; i < threads; ++i) {
                coders.emplace_back([this] { codeJobs(); });
            }
            writer = std::thread([this] { writeJobs(); });
        }
    }

    ~Pipeline() {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        workAvailable.notify_all();
        frameCoded.notify_all();
        join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Writes on whichever thread does the writing; the first failure is kept for the caller's
    // thread, which throws it.
    void write(const std::vector<std::uint8_t>& bytes) {
        if (healthy && !bytes.empty()) {
            try {
                file.write(bytes);
            } catch (...) {
                failure = std::current_exception();
                healthy = false;
            }
        }
    }

    void throwAnyFailure() const {
        if (!healthy) {
            std::rethrow_exception(failure);
        }
    }

    void addFrame(const Dots& dots) {
        if (coders.empty()) {
            ownBytes.clear();
            ownCoder.code(first ? nullptr : &ownPrevious, dots, ownBytes);
            first = false;
            ownPrevious = dots;
            write(ownBytes);
            throwAnyFailure();
            return;
        }
        std::unique_ptr<FrameJob> job;
        {
            std::unique_lock lock(mutex);
            if (inFlight == mostInFlight) {
                // Every job is taken: let the coders see the frames that wait for a wake.
                workAvailable.notify_all();
                jobReturned.wait(lock, [this] { return inFlight < mostInFlight; });
            }
            ++inFlight;
            if (!spareJobs.empty()) {
                job = std::move(spareJobs.back());
                spareJobs.pop_back();
            }
        }
        if (!job) {
            job = std::make_unique<FrameJob>();
        }
        // The last frame lives in its job until this thread takes that job again, which may be
        // now: the previous frame is copied before the new one.
        job->first = lastFrame == nullptr;
        if (lastFrame != nullptr) {
            job->previous = *lastFrame;
        }
        job->dots = dots;
        job->coded = false;
        lastFrame = &job->dots;
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            queue.push_back(job.get());
            inOrder.push_back(std::move(job));
            wake = queue.size() >= WakeBatch;
        }
        // Waking a sleeping coder is a system call, which costs as much as copying a frame; a
        // coder that wakes works through the queue, so a wake every few frames is enough.
        if (wake) {
            workAvailable.notify_one();
        }
        throwAnyFailure();
    }

    void finish() {
        {
            std::lock_guard lock(mutex);
            finishing = true;
        }
        workAvailable.notify_all();
        frameCoded.notify_all();
        join();
        write({Trailer});
        throwAnyFailure();
    }

private:
    // One frame on its way through the pipeline: the surface as presented and the one before
    // it, then the frame's bytes.
    struct FrameJob {
        Dots previous;
        Dots dots;
        bool first = false;
        std::vector<std::uint8_t> bytes;
        bool coded = false;
    };

    void join() {
        for (std::thread& coder : coders) {
            if (coder.joinable()) {
                coder.join();
            }
        }
        if (writer.joinable()) {
            writer.join();
        }
    }

    void codeJobs() {
        FrameCoder coder(scale);
        std::unique_lock lock(mutex);
        for (;;) {
            workAvailable.wait(lock, [this] { return abandoned || finishing || !queue.empty(); });
            if (abandoned || queue.empty()) {
                return;
            }
            FrameJob* job = queue.front();
            queue.pop_front();
            lock.unlock();
            job->bytes.clear();
            coder.code(job->first ? nullptr : &job->previous, job->dots, job->bytes);
            lock.lock();
            job->coded = true;
            if (job == inOrder.front().get()) {
                frameCoded.notify_one();
            }
        }
    }

    void writeJobs() {
        std::unique_lock lock(mutex);
        for (;;) {
            frameCoded.wait(lock, [this] {
                return abandoned || (!inOrder.empty() && inOrder.front()->coded) ||
                       (finishing && inOrder.empty());
            });
            if (abandoned || inOrder.empty()) {
                return;
            }
            std::unique_ptr<FrameJob> job = std::move(inOrder.front());
            inOrder.pop_front();
            lock.unlock();
            write(job->bytes);
            lock.lock();
            spareJobs.push_back(std::move(job));
            --inFlight;
            jobReturned.notify_one();
        }
    }

    static constexpr std::size_t WakeBatch = 4;

    const OutputFile& file;
    int scale;
    std::atomic<bool> healthy = true;
    std::exception_ptr failure;  // set before healthy turns false

    // One core: the caller's own coder and the frame before.
    FrameCoder ownCoder;
    Dots ownPrevious{};
    std::vector<std::uint8_t> ownBytes;
    bool first = true;

    // More cores.
    const Dots* lastFrame = nullptr;
    std::size_t mostInFlight = 0;
    std::mutex mutex;
    std::condition_variable workAvailable;          // for the coders
    std::condition_variable frameCoded;             // for the writer
    std::condition_variable jobReturned;            // for the caller
    std::deque<FrameJob*> queue;                    // not yet taken by a coder
    std::deque<std::unique_ptr<FrameJob>> inOrder;  // not yet written, oldest first
    std::vector<std::unique_ptr<FrameJob>> spareJobs;
    std::size_t inFlight = 0;
    bool finishing = false;
    bool abandoned = false;
    std::vector<std::thread> coders;
    std::thread writer;
};

AnimatedGifWriter::AnimatedGifWriter(const OutputFile& file, const BmpInfo& bmpInfo, int scale,
                                     Threads threads)
    : pipeline(std::make_unique<Pipeline>(file, scale, coderThreads(threads))) {
    std::vector<std::uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a'};
    putLittle16(bytes, SurfaceWidth * scale);
    putLittle16(bytes, SurfaceHeight * scale);
    bytes.insert(bytes.end(), {GlobalTableOf256, 0, 0});  // background 0, square pixels
    for (const RgbColour& colour : colourTable(bmpInfo)) {
        bytes.insert(bytes.end(), {colour.red, colour.green, colour.blue});
    }
    // The NETSCAPE2.0 application extension with a loop count of 0: loop for ever.
    bytes.insert(bytes.end(), {ExtensionIntroducer, ApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C',
                               'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    pipeline->write(bytes);
    pipeline->throwAnyFailure();
}

AnimatedGifWriter::~AnimatedGifWriter() = default;

unsigned AnimatedGifWriter::coderThreads(Threads threads) {
    // A coder on each core but the fire's, up to a few: beyond that the writer cannot use more.
    constexpr unsigned MostThreads = 6;
    const unsigned cores = threads == Threads::CallerOnly ? 1 : usableCores();
    return cores > 1 ? std::min(cores - 1, MostThreads) : 0;
}

void AnimatedGifWriter::addFrame(const Dots& dots) {
    pipeline->addFrame(dots);
}

void AnimatedGifWriter::finish() {
    pipeline->finish();
}

}  // namespace pyrelux
