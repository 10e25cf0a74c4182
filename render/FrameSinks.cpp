/*
 * Four adapters put different encoders behind the same FrameSink calls: addFrame for each frame,
 * then finish once. They differ in when data is encoded: the GIF and the frames folder pass each
 * frame on as it comes, the PNG waits for the last one, and the WebP writer receives the file only
 * in finish. In each finish, commit is the last step, so an exception before it leaves the output
 * uncommitted.
 */
#include "FrameSinks.h"

#include "GifWriter.h"
#include "OutputFiles.h"
#include "PngWriter.h"
#include "RenderErrors.h"
#include "WebPWriter.h"

namespace pyrelux {

namespace {

// Each frame overwrites the one before, so only one is ever encoded, however long the render. If
// no frame arrives, finish writes the zero-initialised surface.
class LastFramePng final : public FrameSink {
public:
    LastFramePng(const std::string& output, const BmpInfo& bmpInfo, int outputScale)
        : file(output), header(bmpInfo), scale(outputScale) {}

    void addFrame(const Dots& dots) override { lastFrame = dots; }

    void finish() override {
        writePalettePng(file.file(), lastFrame, header, scale);
        file.commit();
    }

private:
    AtomicFile file;
    BmpInfo header;
    int scale;
    Dots lastFrame{};
};

class AnimatedGif final : public FrameSink {
public:
    AnimatedGif(const std::string& output, const BmpInfo& bmpInfo, int scale)
        : file(output), writer(file.file(), bmpInfo, scale) {}

    void addFrame(const Dots& dots) override { writer.addFrame(dots); }

    void finish() override {
        writer.finish();
        file.commit();
    }

private:
    // file must stay declared before writer: the writer is constructed from file.file(), and
    // members are built in declaration order and destroyed in reverse.
    AtomicFile file;
    AnimatedGifWriter writer;
};

class AnimatedWebP final : public FrameSink {
public:
    AnimatedWebP(const std::string& output, const BmpInfo& bmpInfo, int scale)
        : name(output), file(output), writer(bmpInfo, scale) {}

    // libwebp fails to code a frame only when it runs out of memory.
    void addFrame(const Dots& dots) override {
        if (!writer.addFrame(dots)) {
            throw OutputError("cannot write '" + name + "': out of memory");
        }
    }

    void finish() override {
        // A failure throws before commit.
        if (!writer.finish(file.file())) {
            throw OutputError("cannot write '" + name + "': out of memory");
        }
        file.commit();
    }

private:
    // Kept only for the error messages.
    std::string name;
    AtomicFile file;
    AnimatedWebPWriter writer;
};

class FramesFolder final : public FrameSink {
public:
    // The test for 0 stops the unsigned subtraction from wrapping to a huge index; 120 frames give
    // a last index of 119.
    FramesFolder(const std::string& output, const BmpInfo& bmpInfo, std::uint64_t frameCount,
                 int outputScale)
        : folder(output),
          header(bmpInfo),
          scale(outputScale),
          lastIndex(frameCount > 0 ? frameCount - 1 : 0) {}

    void addFrame(const Dots& dots) override {
        // Numbers start at 0 and advance before the file is created, so a frame that throws has
        // still used its number.
        const std::string fileName = frameFileName(nextIndex++, lastIndex);
        OutputFile file = folder.createFile(fileName);
        writePalettePng(file, dots, header, scale);
        // Each file is closed before the next frame, so the folder is committed with none of them
        // open.
        file.close();
    }

    void finish() override { folder.commit(); }

private:
    StagedDirectory folder;
    BmpInfo header;
    int scale;
    std::uint64_t lastIndex;
    std::uint64_t nextIndex = 0;
};

}  // namespace

std::unique_ptr<FrameSink> openFrameSink(OutputKind kind, const std::string& output,
                                         const BmpInfo& bmpInfo, std::uint64_t frameCount,
                                         int scale) {
    switch (kind) {
        case OutputKind::Png:
            return std::make_unique<LastFramePng>(output, bmpInfo, scale);
        case OutputKind::Gif:
            return std::make_unique<AnimatedGif>(output, bmpInfo, scale);
        case OutputKind::WebP:
            return std::make_unique<AnimatedWebP>(output, bmpInfo, scale);
        case OutputKind::Frames:
            return std::make_unique<FramesFolder>(output, bmpInfo, frameCount, scale);
    }
    // A kind without a case here yields null, not an exception.
    return nullptr;
}

}  // namespace pyrelux
