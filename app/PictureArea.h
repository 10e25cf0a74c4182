#pragma once

#include <QWidget>

// The picture area as assistive technology sees it: a graphic over the top-left 320 x 200 of the
// form (over the placed fire field when the window is full screen), named and described, saying
// that it can be painted. It draws nothing (the form presents
// the frame there) and lets every mouse event through to the form, which paints the strokes.

namespace pyrelux {

class PictureArea : public QWidget {
    Q_OBJECT

public:
    explicit PictureArea(QWidget* parent = nullptr);
};

}  // namespace pyrelux
