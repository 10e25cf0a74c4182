/*
 * Encodes palette-indexed frames as H.264 through libx264 and muxes them into an MP4 whose bytes
 * go through callbacks into the writer's own output file. The constructor turns the colour table
 * into Y'CbCr once, then opens the encoder and after it the muxer, which copies the encoder's
 * parameters. Each frame is looked up in that table, sent to the encoder, and whatever packets are
 * ready go on to the muxer. finish() must come last: it drains the encoder, writes the trailer and
 * commits the file. Failures inside callbacks are stored as text and thrown by check() once
 * control is back in C++.
 */
#include "Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include "OutputScale.h"
#include "RenderErrors.h"

namespace pyrelux {

namespace {

constexpr int IoBufferSize = 1 << 16;
constexpr int EncoderThreads = 4;
// crf 18, tuned for PSNR, keeps every frame of the fire and of a burning picture above 40 dB
// of PSNR against the exact frame; x264's psychovisual tuning gives fine detail away for that.
constexpr const char* Quality = "18";
constexpr const char* Tuning = "psnr";

// BT.709 luma weights; Y' spans 16..235 and the chroma 16..240 around 128.
constexpr double RedWeight = 0.2126;
constexpr double BlueWeight = 0.0722;
// Taken as the remainder so that the weights sum to 1: white then has luma 255, which becomes Y'
// 235, and greys get a chroma of 128.
constexpr double GreenWeight = 1.0 - RedWeight - BlueWeight;

std::uint8_t limited(double value, double low, double high) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, low, high)));
}

// A file read back by the muxer when it moves the index to the front: the same descriptor,
// read at a position of its own so that the writing goes on where it is.
struct ReadBack {
    // Borrowed from the output file; closing the reader leaves it open.
    int descriptor;
    std::int64_t position = 0;
};

// Follows the AVIO read contract: a positive byte count, which may be less than `size`, or a
// negative error code. An interrupted call is repeated.
int readBack(void* opaque, std::uint8_t* buffer, int size) {
    auto& file = *static_cast<ReadBack*>(opaque);
    for (;;) {
        const ssize_t got =
            ::pread(file.descriptor, buffer, static_cast<std::size_t>(size), file.position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return AVERROR(errno);
        }
        // The end of the file has its own code in AVIO; a plain 0 is not how a read callback
        // reports it.
        if (got == 0) {
            return AVERROR_EOF;
        }
        file.position += got;
        return static_cast<int>(got);
    }
}

// The size in bytes, or a negative AVERROR code, which the seek callbacks can return as it is.
std::int64_t fileSize(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? status.st_size : AVERROR(errno);
}

std::int64_t seekBack(void* opaque, std::int64_t offset, int whence) {
    auto& file = *static_cast<ReadBack*>(opaque);
    // AVSEEK_FORCE is a flag that may be combined with `whence`, so it is masked off before the
    // comparison. Only `position` moves here; the descriptor's own offset, which the writing uses,
    // is untouched.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return fileSize(file.descriptor);
        case SEEK_SET:
            file.position = offset;
            return offset;
        case SEEK_CUR:
            file.position += offset;
            return file.position;
        default:
            return AVERROR(EINVAL);
    }
}

}  // namespace

// The C functions libavformat calls. Being nested in the writer, they can reach its private
// members through the opaque pointer.
struct Mp4Writer::Callbacks {
    static int write(void* opaque, std::uint8_t* bytes, int size) {
        auto& writer = *static_cast<Mp4Writer*>(opaque);
        // The exception must not cross libavformat: it is kept, and check() throws it again.
        try {
            writer.file.file().write({bytes, static_cast<std::size_t>(size)});
        } catch (const OutputError& error) {
            // The negative code tells libavformat that the write failed, while the text waits in
            // the writer for check().
            return writer.keep(error.what());
        }
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& writer = *static_cast<Mp4Writer*>(opaque);
        const int descriptor = writer.file.file().descriptor();
        // A question about the size is answered without moving the write position.
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
            return fileSize(descriptor);
        }
        const off_t position = ::lseek(descriptor, offset, whence & ~AVSEEK_FORCE);
        if (position < 0) {
            return writer.keep("cannot write '" + writer.file.file().name() +
                               "': " + std::generic_category().message(errno));
        }
        return position;
    }

    // With faststart the muxer opens the output a second time, for reading, while it writes the
    // trailer. The file's name is ignored, as the data is reached through the descriptor already
    // open. Requests for any other mode are refused.
    static int openForReading(AVFormatContext* muxer, AVIOContext** context, const char*, int flags,
                              AVDictionary**) {
        if (flags != AVIO_FLAG_READ) {
            return AVERROR(ENOSYS);
        }
        auto& writer = *static_cast<Mp4Writer*>(muxer->opaque);
        auto* const buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
        // The non-throwing form, because std::bad_alloc must not pass through C code either.
        auto* const file = new (std::nothrow) ReadBack{writer.file.file().descriptor()};
        *context =
            buffer != nullptr && file != nullptr
                ? avio_alloc_context(buffer, IoBufferSize, 0, file, readBack, nullptr, seekBack)
                : nullptr;
        // Any of the three allocations may have failed; av_free and delete both accept null, so
        // whatever was obtained is released here.
        if (*context == nullptr) {
            av_free(buffer);
            delete file;
            return AVERROR(ENOMEM);
        }
        return 0;
    }

    // Undoes openForReading: the ReadBack, the buffer and the context each need their own release.
    // The buffer is freed through the context, since libavformat may have replaced the one first
    // handed over.
    static int closeReading(AVFormatContext*, AVIOContext* context) {
        delete static_cast<ReadBack*>(context->opaque);
        av_freep(&context->buffer);
        avio_context_free(&context);
        return 0;
    }
};

Mp4Writer::Mp4Writer(const std::string& output, const BmpInfo& bmpInfo, int outputScale)
    : file(output),
      scale(outputScale),
      width(SurfaceWidth * outputScale),
      height(SurfaceHeight * outputScale) {
    // FFmpeg's own log lines would fill the terminal; a failure is reported as every output's is.
    av_log_set_level(AV_LOG_QUIET);
    const ColourTable table = colourTable(bmpInfo);
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        const double red = table[i].red;
        const double green = table[i].green;
        const double blue = table[i].blue;
        const double luma = RedWeight * red + GreenWeight * green + BlueWeight * blue;
        // Pure blue, for example, has luma 18.4 and becomes Y' 32, Cb 240 and Cr 118.
        palette[i] = {
            limited(16.0 + 219.0 * luma / 255.0, 16, 235),
            limited(128.0 + 224.0 * (blue - luma) / (2 * (1 - BlueWeight)) / 255.0, 16, 240),
            limited(128.0 + 224.0 * (red - luma) / (2 * (1 - RedWeight)) / 255.0, 16, 240)};
    }
    // A constructor that throws runs no destructor: what FFmpeg gave is released here.
    try {
        openEncoder();
        openMuxer();
    } catch (...) {
        release();
        throw;
    }
}

Mp4Writer::~Mp4Writer() {
    release();
}

// Serves both the destructor and a constructor that failed half-way, so each pointer may still be
// null. The I/O context is freed before the muxer, because avformat_free_context does not free a
// custom one.
void Mp4Writer::release() {
    if (muxer != nullptr) {
        if (muxer->pb != nullptr) {
            av_freep(&muxer->pb->buffer);
            avio_context_free(&muxer->pb);
        }
        avformat_free_context(muxer);
        muxer = nullptr;
    }
    avcodec_free_context(&encoder);
    av_frame_free(&picture);
    av_packet_free(&packet);
}

// Keeps only the first failure, as later ones may merely follow from it, and returns the code for
// the callback to pass on.
int Mp4Writer::keep(const std::string& failure) {
    if (writeFailure.empty()) {
        writeFailure = failure;
    }
    return AVERROR(EIO);
}

// Throws if a callback has stored a failure or `result` is negative; otherwise returns. The stored
// text comes first because it is more exact than the general I/O error libavformat would report.
void Mp4Writer::check(int result) const {
    // A failed write fails the run even where libavformat goes on without saying so.
    if (!writeFailure.empty()) {
        throw OutputError(writeFailure);
    }
    if (result >= 0) {
        return;
    }
    if (result == AVERROR(ENOMEM)) {
        throw std::bad_alloc();
    }
    // FFmpeg's text for its own codes, and the system's for an errno.
    char cause[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, cause, sizeof cause);
    throw OutputError("cannot write '" + file.file().name() + "': " + cause);
}

void Mp4Writer::openEncoder() {
    // H.264 4:2:0 halves both sizes for the chroma; every scale gives even sizes.
    static_assert(SurfaceWidth % 2 == 0 && SurfaceHeight % 2 == 0);
    const AVCodec* const codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        throw OutputError("cannot write '" + file.file().name() +
                          "': FFmpeg has no H.264 encoder (libx264)");
    }
    encoder = avcodec_alloc_context3(codec);
    picture = av_frame_alloc();
    packet = av_packet_alloc();
    if (encoder == nullptr || picture == nullptr || packet == nullptr) {
        check(AVERROR(ENOMEM));
    }
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, Mp4FramesPerSecond};
    encoder->framerate = {Mp4FramesPerSecond, 1};
    encoder->sample_aspect_ratio = {1, 1};
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_range = AVCOL_RANGE_MPEG;
    // A count of threads fixed here, not taken from the machine: libx264's output depends on
    // it, and on nothing else of the machine.
    encoder->thread_count = EncoderThreads;
    // MP4 keeps the H.264 parameter sets in its header instead of in the stream, hence the global
    // header flag, which must be set before the encoder is opened.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    av_opt_set(encoder->priv_data, "profile", "high", 0);
    av_opt_set(encoder->priv_data, "crf", Quality, 0);
    av_opt_set(encoder->priv_data, "tune", Tuning, 0);
    check(avcodec_open2(encoder, codec, nullptr));

    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    // Needs the format and size set above. The rows it allocates may be longer than `width`, so
    // the planes are always stepped through by `linesize`.
    check(av_frame_get_buffer(picture, 0));
}

void Mp4Writer::openMuxer() {
    check(avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr));
    auto* const buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
    muxer->pb = buffer == nullptr ? nullptr
                                  : avio_alloc_context(buffer, IoBufferSize, 1, this, nullptr,
                                                       Callbacks::write, Callbacks::seek);
    if (muxer->pb == nullptr) {
        av_free(buffer);
        check(AVERROR(ENOMEM));
    }
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // io_open receives the muxer and not the I/O context's opaque pointer, so the writer is stored
    // here as well.
    muxer->opaque = this;
    muxer->io_open = Callbacks::openForReading;
    muxer->io_close2 = Callbacks::closeReading;

    stream = avformat_new_stream(muxer, nullptr);
    if (stream == nullptr) {
        check(AVERROR(ENOMEM));
    }
    stream->time_base = encoder->time_base;
    // Works only after avcodec_open2, which produces the parameter sets copied here.
    check(avcodec_parameters_from_context(stream->codecpar, encoder));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = avformat_write_header(muxer, &options);
    // Freed before the result is checked, so that a throw does not leak the options.
    av_dict_free(&options);
    check(written);
}

void Mp4Writer::fillFrame(const Dots& dots) {
    // The encoder may still hold a reference to the last picture's buffers; this gives the frame
    // buffers of its own before they are overwritten.
    check(av_frame_make_writable(picture));
    std::uint8_t* const luma = picture->data[0];
    for (int y = 0; y < height; ++y) {
        std::uint8_t* const row = luma + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
        // Only the first of every `scale` rows is looked up; the others copy the row above. Row 0
        // is always looked up, so there is always a row to copy.
        if (y % scale != 0) {
            std::copy_n(row - picture->linesize[0], width, row);
            continue;
        }
        widenRow(dots.data() + dotIndex(0, y / scale), SurfaceWidth, scale, row,
                 [this](std::uint8_t cell) { return palette[cell].y; });
    }
    // Each 2 x 2 block takes the chroma of its top-left pixel.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* const blue =
            picture->data[1] + static_cast<std::ptrdiff_t>(y) * picture->linesize[1];
        std::uint8_t* const red =
            picture->data[2] + static_cast<std::ptrdiff_t>(y) * picture->linesize[2];
        // Multiplied before dividing: at scale 3, chroma row 2 covers output rows 4 and 5 and
        // reads cell row 4 / 3 = 1.
        const std::uint8_t* const cells = dots.data() + dotIndex(0, 2 * y / scale);
        for (int x = 0; x < width / 2; ++x) {
            const LumaChroma& colour = palette[cells[2 * x / scale]];
            blue[x] = colour.cb;
            red[x] = colour.cr;
        }
    }
    // Counted in ticks of the encoder's time base, one for each frame.
    picture->pts = frameCount++;
}

void Mp4Writer::addFrame(const Dots& dots) {
    fillFrame(dots);
    encode(picture);
}

// Sends one frame, or null to start the final drain, then takes every packet that is ready. One
// frame may yield no packet or several, since the encoder looks ahead and reorders. EAGAIN means
// it wants more input, and EOF that the drain is complete.
void Mp4Writer::encode(const AVFrame* frame) {
    check(avcodec_send_frame(encoder, frame));
    for (;;) {
        const int received = avcodec_receive_packet(encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        check(received);
        packet->duration = 1;  // every frame is shown for one tick of 100 ms
        // avformat_write_header may have replaced the stream's time base, so times are converted
        // from the encoder's; the duration is set before this so that it is converted too.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        check(av_interleaved_write_frame(muxer, packet));
    }
}

// The order matters: the held-back packets must reach the muxer before the trailer, and the
// trailer must be written before the commit. If either step throws, the commit is not reached.
void Mp4Writer::finish() {
    encode(nullptr);
    check(av_write_trailer(muxer));
    file.commit();
}

}  // namespace pyrelux
