#include "PictureDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include "FrameImage.h"
#include "Picture.h"

namespace pyrelux {

namespace {

constexpr int PreviewWidth = 160;
constexpr int PreviewHeight = 100;
constexpr char IconKind[] = "ｱｲｺﾝ";
constexpr char MetafileKind[] = "ﾒﾀﾌｧｲﾙ";

QStringList descriptionsOf(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList descriptions;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        descriptions.append(parts[i]);
    }
    return descriptions;
}

std::array<QRgb, PaletteSize> fireColourTable() {
    BmpInfo header;
    MakePalette(header);
    return frameColours(header);
}

QString sizeText(const pyrelux::Picture& picture) {
    return QStringLiteral("%1 × %2").arg(picture.width()).arg(picture.height());
}

}  // namespace

QStringList nameFiltersFromFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        nameFilters.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')'));
    }
    return nameFilters;
}

PicturePreview::PicturePreview(QWidget* parent)
    : QWidget(parent),
      fireColours(fireColourTable()),
      picture(new QLabel(this)),
      description(new QLabel(this)) {
    picture->setFixedSize(PreviewWidth, PreviewHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFrameShape(QFrame::StyledPanel);
    description->setAlignment(Qt::AlignCenter);
    auto* column = new QVBoxLayout(this);
    column->addWidget(picture);
    column->addWidget(description);
    column->addStretch();
}

void PicturePreview::showPicture(const QString& path) {
    clear();
    if (path.isEmpty() || QFileInfo(path).isDir()) {
        return;
    }
    // Whatever the reader refuses simply shows nothing: the import will say why.
    try {
        const pyrelux::Picture loaded = loadPictureFromFile(path.toStdString());
        switch (loaded.kind()) {
            case PictureKind::Bitmap:
                break;
            case PictureKind::Icon:
                description->setText(QString::fromUtf8(IconKind) + QLatin1Char(' ') +
                                     sizeText(loaded));
                return;
            case PictureKind::Metafile:
                description->setText(QString::fromUtf8(MetafileKind) + QLatin1Char(' ') +
                                     sizeText(loaded));
                return;
        }
        description->setText(sizeText(loaded));
        if (loaded.keptWidth() == 0 || loaded.keptHeight() == 0) {
            return;
        }
        QImage image(loaded.keptWidth(), loaded.keptHeight(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, fireColours[loaded.sample(x, y)]);
            }
        }
        picture->setPixmap(QPixmap::fromImage(image.scaled(
            picture->contentsRect().size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    } catch (...) {
        clear();
    }
}

void PicturePreview::clear() {
    picture->clear();
    description->clear();
}

PictureDialog::PictureDialog(QWidget* parent)
    : QFileDialog(parent),
      descriptions(descriptionsOf(QString::fromUtf8(PictureFilter))),
      filters(nameFiltersFromFilter(QString::fromUtf8(PictureFilter))),
      preview(new PicturePreview(this)) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(filters);
    selectNameFilter(filters.value(filterIndex - 1));
    initialDirectory = directory().absolutePath();
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    }
    connect(this, &QFileDialog::currentChanged, preview, &PicturePreview::showPicture);
    // Enter on a typed name accepts the dialog even while the name's completion list is open;
    // that list would then stay open on its own and swallow the next click on the main window.
    connect(this, &QDialog::finished, this, &PictureDialog::hideCompletion);
    // Enter on a typed folder opens it, and the completer opens its list again over the filter
    // entries as soon as the folder's entries come in, matching nothing the user asked for. The
    // list stays closed from a change of folder until the name is edited again.
    if (auto* files = findChild<QFileSystemModel*>()) {
        connect(files, &QFileSystemModel::rootPathChanged, this, [this] {
            completionHeld = true;
            hideCompletion();
        });
        // Connected after the completer, so this comes after it has reopened the list.
        connect(files, &QFileSystemModel::directoryLoaded, this, [this] {
            if (completionHeld) {
                hideCompletion();
            }
        });
    }
    for (QCompleter* completer : findChildren<QCompleter*>()) {
        if (auto* name = qobject_cast<QLineEdit*>(completer->widget())) {
            connect(name, &QLineEdit::textEdited, this, [this] { completionHeld = false; });
        }
    }
}

void PictureDialog::hideCompletion() {
    for (QCompleter* completer : findChildren<QCompleter*>()) {
        completer->popup()->hide();
    }
}

bool PictureDialog::Execute() {
    // Reopen on the last choice, whatever was browsed in a cancelled session. Only when it was
    // changed: each selectNameFilter keeps a little more inside Qt's dialog for as long as it
    // lives (scripts/dialog-memory measures it).
    if (selectedFilterIndex() != filterIndex) {
        selectNameFilter(filters.value(filterIndex - 1));
    }
    if (fileName.isEmpty()) {
        setDirectory(initialDirectory);
        selectFile(QString());
    } else {
        setDirectory(QFileInfo(fileName).absolutePath());
        selectFile(fileName);
    }
    preview->showPicture(fileName);
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) {
        return false;
    }
    fileName = selectedFiles().constFirst();
    filterIndex = selectedFilterIndex();
    return true;
}

int PictureDialog::selectedFilterIndex() const {
    // Depending on the Qt version the selected filter comes back whole or as its description.
    const QString selected = selectedNameFilter();
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (selected == filters[i] || selected == descriptions.value(i)) {
            return static_cast<int>(i) + 1;
        }
    }
    return filterIndex;
}

}  // namespace pyrelux
