/*
 * Turns frames into palette PNGs inside a staged folder, numbered from 0 in call order; finish()
 * must follow the last addFrame(), since it commits the folder.
 */
#include "FramesWriter.h"

#include "PngWriter.h"

namespace pyrelux {

// A count of 0 gives last index 0, because the unsigned subtraction would wrap round.
FramesWriter::FramesWriter(const std::string& output, const BmpInfo& bmpInfo,
                           std::uint64_t frameCount, int outputScale)
    : folder(output),
      header(bmpInfo),
      scale(outputScale),
      lastIndex(frameCount > 0 ? frameCount - 1 : 0) {}

void FramesWriter::addFrame(const Dots& dots) {
    OutputFile file = folder.createFile(frameFileName(nextIndex++, lastIndex));
    writePalettePng(file, dots, header, scale);
    file.close();
}

void FramesWriter::finish() {
    folder.commit();
}

}  // namespace pyrelux
