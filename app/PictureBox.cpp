/*
 * Holds one picture at a time; setPicture moves the new one in.
 */
#include "PictureBox.h"

#include <utility>

namespace pyrelux {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(Picture picture) {
    held = std::move(picture);
}

}  // namespace pyrelux
