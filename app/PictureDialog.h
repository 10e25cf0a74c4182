#pragma once

#include <array>

#include <QFileDialog>
#include <QRgb>
#include <QStringList>
#include <QWidget>

#include "Palette.h"

// The open-picture dialog: Qt's own file dialog widgets (never the desktop's, so it behaves the
// same everywhere) with the program's five filter entries, the bitmap entry selected the first
// time, and a preview pane. Any typed name is accepted, existing or not, and nothing is appended
// to it. The dialog remembers the last file and filter entry chosen in it and reopens on them;
// a cancel changes neither.

class QLabel;

namespace pyrelux {

inline constexpr char PictureFilter[] =
    "すべてのﾌｧｲﾙ (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|"
    "ｱｲｺﾝ (*.ico)|*.ico|ｴﾝﾊﾝｽ ﾒﾀﾌｧｲﾙ (*.emf)|*.emf|ﾒﾀﾌｧｲﾙ (*.wmf)|*.wmf";
// The entry selected the first time the dialog opens, counted from 1.
inline constexpr int PictureFilterIndex = 2;

// Each entry becomes "description (pattern pattern ...)". The description is kept whole; a dialog
// that hides filter details shows exactly it, since Qt strips only the last parenthesised list.
QStringList nameFiltersFromFilter(const QString& filter);

// Shows the picture that a path names as our readers see it: a bitmap's red component in fire
// colours with its size; an icon's or metafile's kind and size. Shows nothing for anything else.
class PicturePreview : public QWidget {
    Q_OBJECT

public:
    explicit PicturePreview(QWidget* parent = nullptr);

    void showPicture(const QString& path);
    const QLabel* pictureLabel() const { return picture; }
    const QLabel* descriptionLabel() const { return description; }

private:
    void clear();

    std::array<QRgb, PaletteSize> fireColours;
    QLabel* picture;
    QLabel* description;
};

class PictureDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit PictureDialog(QWidget* parent = nullptr);

    // Shows the dialog modally on the last choice; true when the user has chosen a file.
    bool Execute();
    // The full path of the last file chosen.
    QString FileName() const { return fileName; }

private:
    int selectedFilterIndex() const;
    void hideCompletion();

    QStringList descriptions;
    QStringList filters;
    QString initialDirectory;
    QString fileName;
    int filterIndex = PictureFilterIndex;
    bool completionHeld = false;
    PicturePreview* preview;
};

}  // namespace pyrelux
