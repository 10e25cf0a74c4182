#include "GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "GifLzwEncoder.h"

namespace pyrelux {

namespace {

// One frame on its way through the pipeline: the surface as presented, then its coded blocks.
struct FrameJob {
    Dots dots;
    std::vector<std::uint8_t> blocks;
    bool encoded = false;
};

int writeToFile(GifFileType* gif, const GifByteType* data, int length) {
    auto* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), file));
}

unsigned encoderThreadCount() {
    // A hot frame takes about three times as long to code as a step takes to burn, so a few
    // threads keep up with the fire; more only crowd the fire's own thread.
    constexpr unsigned MostThreads = 6;
    const unsigned available = std::thread::hardware_concurrency();
    return std::clamp(available > 1 ? available - 1 : 1u, 1u, MostThreads);
}

}  // namespace

// The caller's thread copies each frame into a job and queues it; the encoder threads code the
// jobs in any order; the writer thread hands them to giflib in the order they came. At most
// mostInFlight jobs exist, and they are reused, so no frame costs an allocation.
class AnimatedGifWriter::Pipeline {
public:
    Pipeline(std::FILE* file, const BmpInfo& bmpInfo) {
        int error = 0;
        gif = EGifOpen(file, writeToFile, &error);
        healthy = gif != nullptr && writeHeader(bmpInfo);
        const unsigned threads = encoderThreadCount();
        mostInFlight = 4 * threads;
        for (unsigned i = 0; i < threads; ++i) {
            encoders.emplace_back([this] { encode(); });
        }
        writer = std::thread([this] { write(); });
    }

    ~Pipeline() {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        workAvailable.notify_all();
        frameEncoded.notify_all();
        for (std::thread& encoder : encoders) {
            encoder.join();
        }
        if (writer.joinable()) {
            writer.join();
        }
        if (gif != nullptr) {
            int error = 0;
            EGifCloseFile(gif, &error);
        }
    }

    bool addFrame(const Dots& dots) {
        std::unique_ptr<FrameJob> job;
        {
            std::unique_lock lock(mutex);
            if (inFlight == mostInFlight) {
                // Every job is taken: let the encoders see the frames that wait for a wake.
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
        job->dots = dots;
        job->encoded = false;
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            queue.push_back(job.get());
            inOrder.push_back(std::move(job));
            wake = queue.size() >= WakeBatch;
        }
        // Waking a sleeping encoder is a system call, which costs as much as copying a frame;
        // an encoder that wakes works through the queue, so a wake every few frames is enough.
        if (wake) {
            workAvailable.notify_one();
        }
        return healthy;
    }

    bool finish() {
        {
            std::lock_guard lock(mutex);
            finishing = true;
        }
        workAvailable.notify_all();
        frameEncoded.notify_all();
        writer.join();
        int error = 0;
        const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
        gif = nullptr;
        return healthy && closed;
    }

private:
    bool writeHeader(const BmpInfo& bmpInfo) {
        const ColourTable table = colourTable(bmpInfo);
        std::array<GifColorType, PaletteSize> colours{};
        for (std::size_t i = 0; i < PaletteSize; ++i) {
            colours[i] = GifColorType{table[i].red, table[i].green, table[i].blue};
        }
        ColorMapObject* palette = GifMakeMapObject(static_cast<int>(PaletteSize), colours.data());
        if (palette == nullptr) {
            return false;
        }
        EGifSetGifVersion(gif, true);
        const bool screen =
            EGifPutScreenDesc(gif, SurfaceWidth, SurfaceHeight, 8, 0, palette) == GIF_OK;
        GifFreeMapObject(palette);
        // The NETSCAPE2.0 application extension with a loop count of 0: loop for ever.
        static constexpr GifByteType Application[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                                      'P', 'E', '2', '.', '0'};
        static constexpr GifByteType LoopForever[] = {1, 0, 0};
        return screen && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
               EGifPutExtensionBlock(gif, sizeof Application, Application) == GIF_OK &&
               EGifPutExtensionBlock(gif, sizeof LoopForever, LoopForever) == GIF_OK &&
               EGifPutExtensionTrailer(gif) == GIF_OK;
    }

    void encode() {
        GifLzwEncoder encoder;
        std::unique_lock lock(mutex);
        for (;;) {
            workAvailable.wait(lock, [this] { return abandoned || !queue.empty(); });
            if (abandoned) {
                return;
            }
            FrameJob* job = queue.front();
            queue.pop_front();
            lock.unlock();
            // The surface keeps its rows bottom-up; the GIF wants the top row first.
            encoder.encode(job->dots.data() + dotIndex(0, 0), -std::ptrdiff_t{SurfaceWidth},
                           SurfaceWidth, SurfaceHeight, job->blocks);
            lock.lock();
            job->encoded = true;
            if (job == inOrder.front().get()) {
                frameEncoded.notify_one();
            }
        }
    }

    void write() {
        std::unique_lock lock(mutex);
        for (;;) {
            frameEncoded.wait(lock, [this] {
                return abandoned || (!inOrder.empty() && inOrder.front()->encoded) ||
                       (finishing && inOrder.empty());
            });
            if (abandoned || inOrder.empty()) {
                return;
            }
            std::unique_ptr<FrameJob> job = std::move(inOrder.front());
            inOrder.pop_front();
            lock.unlock();
            if (healthy) {
                healthy = writeFrame(job->blocks);
            }
            lock.lock();
            spareJobs.push_back(std::move(job));
            --inFlight;
            jobReturned.notify_one();
        }
    }

    bool writeFrame(const std::vector<std::uint8_t>& blocks) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = GifFrameDelay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK ||
            EGifPutImageDesc(gif, 0, 0, SurfaceWidth, SurfaceHeight, false, nullptr) != GIF_OK) {
            return false;
        }
        // giflib writes the code size with the image descriptor; the blocks follow as they are.
        for (std::size_t at = 0; at < blocks.size(); at += std::size_t{blocks[at]} + 1) {
            const int result = at == 0
                                   ? EGifPutCode(gif, GifLzwEncoder::MinimumCodeSize, &blocks[at])
                                   : EGifPutCodeNext(gif, &blocks[at]);
            if (result != GIF_OK) {
                return false;
            }
        }
        return EGifPutCodeNext(gif, nullptr) == GIF_OK;
    }

    static constexpr std::size_t WakeBatch = 4;

    GifFileType* gif = nullptr;  // the writer thread's once it runs
    std::atomic<bool> healthy = false;
    std::size_t mostInFlight = 0;

    std::mutex mutex;
    std::condition_variable workAvailable;          // for the encoders
    std::condition_variable frameEncoded;           // for the writer
    std::condition_variable jobReturned;            // for the caller
    std::deque<FrameJob*> queue;                    // not yet taken by an encoder
    std::deque<std::unique_ptr<FrameJob>> inOrder;  // not yet written, oldest first
    std::vector<std::unique_ptr<FrameJob>> spareJobs;
    std::size_t inFlight = 0;
    bool finishing = false;
    bool abandoned = false;
    std::vector<std::thread> encoders;
    std::thread writer;
};

AnimatedGifWriter::AnimatedGifWriter(std::FILE* file, const BmpInfo& bmpInfo)
    : pipeline(std::make_unique<Pipeline>(file, bmpInfo)) {}

AnimatedGifWriter::~AnimatedGifWriter() = default;

bool AnimatedGifWriter::addFrame(const Dots& dots) {
    return pipeline->addFrame(dots);
}

bool AnimatedGifWriter::finish() {
    return pipeline->finish();
}

}  // namespace pyrelux
