#include "FrameSinks.h"

#include "GifWriter.h"
#include "OutputFiles.h"
#include "PngWriter.h"
#include "RenderErrors.h"

namespace pyrelux {

namespace {

class LastFramePng final : public FrameSink {
public:
    LastFramePng(const std::string& output, const BmpInfo& bmpInfo)
        : file(output), header(bmpInfo) {}

    void addFrame(const Dots& dots) override { lastFrame = dots; }

    void finish() override {
        if (!writePalettePng(file.stream(), lastFrame, header)) {
            file.failWrite();
        }
        file.commit();
    }

private:
    AtomicFile file;
    BmpInfo header;
    Dots lastFrame{};
};

class AnimatedGif final : public FrameSink {
public:
    AnimatedGif(const std::string& output, const BmpInfo& bmpInfo)
        : file(output), writer(file.stream(), bmpInfo) {}

    void addFrame(const Dots& dots) override {
        if (!writer.addFrame(dots)) {
            file.failWrite();
        }
    }

    void finish() override {
        if (!writer.finish()) {
            file.failWrite();
        }
        file.commit();
    }

private:
    AtomicFile file;
    AnimatedGifWriter writer;
};

class FramesFolder final : public FrameSink {
public:
    FramesFolder(const std::string& output, const BmpInfo& bmpInfo, std::uint64_t frameCount)
        : folder(output), header(bmpInfo), lastIndex(frameCount > 0 ? frameCount - 1 : 0) {}

    void addFrame(const Dots& dots) override {
        const std::string fileName = frameFileName(nextIndex++, lastIndex);
        OutputStream file = folder.createFile(fileName);
        if (!writePalettePng(file.stream(), dots, header)) {
            file.failWrite();
        }
        file.close();
    }

    void finish() override { folder.commit(); }

private:
    StagedDirectory folder;
    BmpInfo header;
    std::uint64_t lastIndex;
    std::uint64_t nextIndex = 0;
};

}  // namespace

std::string frameFileName(std::uint64_t index, std::uint64_t lastIndex) {
    constexpr std::size_t ShortestNumber = 5;
    const std::size_t width = std::max(ShortestNumber, std::to_string(lastIndex).size());
    std::string number = std::to_string(index);
    number.insert(0, width - std::min(width, number.size()), '0');
    return "frame-" + number + ".png";
}

std::unique_ptr<FrameSink> openFrameSink(OutputKind kind, const std::string& output,
                                         const BmpInfo& bmpInfo, std::uint64_t frameCount) {
    switch (kind) {
        case OutputKind::Png:
            return std::make_unique<LastFramePng>(output, bmpInfo);
        case OutputKind::Gif:
            return std::make_unique<AnimatedGif>(output, bmpInfo);
        case OutputKind::Frames:
            return std::make_unique<FramesFolder>(output, bmpInfo, frameCount);
    }
    return nullptr;
}

}  // namespace pyrelux
