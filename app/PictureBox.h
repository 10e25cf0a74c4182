#pragma once

#include <QWidget>

#include "Picture.h"

// The form's hidden picture holder: it owns the last picture that was loaded successfully and is
// never drawn; the import only reads its samples.

namespace pyrelux {

class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    const Picture& picture() const { return held; }
    void setPicture(Picture picture);

private:
    Picture held;
};

}  // namespace pyrelux
