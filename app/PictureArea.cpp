#include "PictureArea.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "FrameImage.h"

namespace pyrelux {

namespace {

constexpr char AccessibleName[] = "炎";
constexpr char AccessibleDescription[] =
    "左ボタンを押したままなぞると燃料を、右ボタンでは水を描けます";

// Qt describes a plain widget as a client area; the picture is a graphic.
QAccessibleInterface* pictureAccessible(const QString& /*className*/, QObject* object) {
    if (auto* area = qobject_cast<PictureArea*>(object)) {
        return new QAccessibleWidget(area, QAccessible::Graphic);
    }
    return nullptr;
}

}  // namespace

PictureArea::PictureArea(QWidget* parent) : QWidget(parent) {
    // Qt keeps a factory once however often it is installed.
    QAccessible::installFactory(&pictureAccessible);
    setObjectName(QStringLiteral("PictureArea"));
    setGeometry(PictureRect);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString::fromUtf8(AccessibleName));
    setAccessibleDescription(QString::fromUtf8(AccessibleDescription));
}

}  // namespace pyrelux
