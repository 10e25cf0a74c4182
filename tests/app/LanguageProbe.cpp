#include <cstdio>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include "Application.h"
#include "PictureDialog.h"
#include "uMain.h"

// Starts the way the program does, in whatever locale the environment names, and prints the texts
// and directions that the window and Qt's dialogs would show, one "name=text" line each, without
// showing anything. The language tests run it under one locale after another: the language is
// chosen once per process, before the form is made.

namespace {

void print(const char* name, const QString& text) {
    std::printf("%s=%s\n", name, text.toUtf8().constData());
}

QString direction(const QWidget& widget) {
    return widget.layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                       : QStringLiteral("ltr");
}

template <class Child>
QString childText(const QWidget& parent, const char* name) {
    const auto* child = parent.findChild<Child*>(QString::fromLatin1(name));
    return child != nullptr ? child->text() : QStringLiteral("(none)");
}

}  // namespace

int main(int argc, char* argv[]) {
    pyrelux::Application application(argc, argv);
    application.Initialize();
    application.CreateForm(pyrelux::frmMain);
    pyrelux::TfrmMain* form = pyrelux::frmMain;
    if (form == nullptr) {
        return pyrelux::ExitFailure;
    }

    print("form.title", form->windowTitle());
    print("form.direction", direction(*form->rdNone));
    for (const QAbstractButton* control :
         {static_cast<QAbstractButton*>(form->btnGoStop),
          static_cast<QAbstractButton*>(form->btnOpen),
          static_cast<QAbstractButton*>(form->rdThrow),
          static_cast<QAbstractButton*>(form->rdWater), static_cast<QAbstractButton*>(form->rdInit),
          static_cast<QAbstractButton*>(form->rdNone)}) {
        print(("form." + control->objectName().toStdString()).c_str(), control->text());
    }

    const pyrelux::PictureDialog& dialog = *form->OpenPictureDialog;
    print("dialog.title", dialog.windowTitle());
    print("dialog.direction", direction(dialog));
    print("dialog.lookIn", childText<QLabel>(dialog, "lookInLabel"));
    print("dialog.fileName", childText<QLabel>(dialog, "fileNameLabel"));
    print("dialog.fileType", childText<QLabel>(dialog, "fileTypeLabel"));
    if (const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        print("dialog.accept", buttons->button(QDialogButtonBox::Open)->text());
        print("dialog.cancel", buttons->button(QDialogButtonBox::Cancel)->text());
    }

    // The failure box as the application object makes it.
    const QMessageBox box(QMessageBox::Critical, application.title(), QStringLiteral("x"),
                          QMessageBox::Ok, form);
    print("box.ok", box.button(QMessageBox::Ok)->text());
    print("box.direction", direction(box));
    return 0;
}
