#include "GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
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

int WriteToFile(GifFileType* gif, const GifByteType* data, int length) {
    auto* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), file));
}

unsigned EncoderThreadCount() {
    // A hot frame takes a few times as long to code as a step takes to burn, so several
    // threads are needed to keep up with the fire.
    constexpr unsigned MostThreads = 8;
    const unsigned available = std::thread::hardware_concurrency();
    return std::clamp(available > 1 ? available - 1 : 1u, 1u, MostThreads);
}

}  // namespace

class AnimatedGifWriter::Pipeline {
public:
    Pipeline(std::FILE* file, const BmpInfo& bmpInfo) {
        int error = 0;
        gif = EGifOpen(file, WriteToFile, &error);
        healthy = gif != nullptr && WriteHeader(bmpInfo);
        const unsigned threads = EncoderThreadCount();
        mostInFlight = 4 * threads;
        for (unsigned i = 0; i < threads; ++i) {
            workers.emplace_back([this] { Work(); });
        }
    }

    ~Pipeline() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        workAvailable.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
        if (gif != nullptr) {
            int error = 0;
            EGifCloseFile(gif, &error);
        }
    }

    bool AddFrame(const Dots& dots) {
        // Jobs are reused, so that no frame costs an allocation or fresh pages.
        std::unique_ptr<FrameJob> job;
        if (spareJobs.empty()) {
            job = std::make_unique<FrameJob>();
        } else {
            job = std::move(spareJobs.back());
            spareJobs.pop_back();
        }
        job->dots = dots;
        job->encoded = false;
        {
            std::lock_guard lock(mutex);
            queue.push_back(job.get());
        }
        workAvailable.notify_one();
        inOrder.push_back(std::move(job));
        WriteEncodedFrames(inOrder.size() > mostInFlight);
        return healthy;
    }

    bool Finish() {
        while (!inOrder.empty()) {
            WriteEncodedFrames(true);
        }
        int error = 0;
        const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
        gif = nullptr;
        return healthy && closed;
    }

private:
    bool WriteHeader(const BmpInfo& bmpInfo) {
        std::array<GifColorType, PaletteSize> colours{};
        for (std::size_t i = 0; i < PaletteSize; ++i) {
            const std::size_t at = InfoHeaderSize + 4 * i;  // blue, green, red, reserved
            colours[i] = GifColorType{bmpInfo[at + 2], bmpInfo[at + 1], bmpInfo[at]};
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

    void Work() {
        GifLzwEncoder encoder;
        std::unique_lock lock(mutex);
        for (;;) {
            workAvailable.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) {
                return;  // Finish has written everything, or the output is abandoned
            }
            FrameJob* job = queue.front();
            queue.pop_front();
            lock.unlock();
            // The surface keeps its rows bottom-up; the GIF wants the top row first.
            encoder.Encode(job->dots.data() + DotIndex(0, 0), -std::ptrdiff_t{SurfaceWidth},
                           SurfaceWidth, SurfaceHeight, job->blocks);
            lock.lock();
            job->encoded = true;
            frameEncoded.notify_all();
        }
    }

    // Writes the frames at the head of the order that are coded; with `wait`, waits for the
    // first one at least.
    void WriteEncodedFrames(bool wait) {
        while (!inOrder.empty()) {
            FrameJob& job = *inOrder.front();
            {
                std::unique_lock lock(mutex);
                if (wait) {
                    frameEncoded.wait(lock, [&] { return job.encoded; });
                } else if (!job.encoded) {
                    return;
                }
            }
            if (healthy) {
                healthy = WriteFrame(job.blocks);
            }
            spareJobs.push_back(std::move(inOrder.front()));
            inOrder.pop_front();
            wait = false;
        }
    }

    bool WriteFrame(const std::vector<std::uint8_t>& blocks) {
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

    GifFileType* gif = nullptr;
    bool healthy = false;
    std::size_t mostInFlight = 0;
    // The caller's thread only: the frames not yet written, oldest first, and finished jobs.
    std::deque<std::unique_ptr<FrameJob>> inOrder;
    std::vector<std::unique_ptr<FrameJob>> spareJobs;

    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable frameEncoded;
    std::deque<FrameJob*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

AnimatedGifWriter::AnimatedGifWriter(std::FILE* file, const BmpInfo& bmpInfo)
    : pipeline(std::make_unique<Pipeline>(file, bmpInfo)) {}

AnimatedGifWriter::~AnimatedGifWriter() = default;

bool AnimatedGifWriter::AddFrame(const Dots& dots) {
    return pipeline->AddFrame(dots);
}

bool AnimatedGifWriter::Finish() {
    return pipeline->Finish();
}

}  // namespace pyrelux
