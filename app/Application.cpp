#include "Application.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmapCache>
#include <QSettings>
#include <QTranslator>

#include "PictureFailures.h"

// Resources of a static library are registered by hand, outside any namespace.
static void registerResources() {
    Q_INIT_RESOURCE(Pyrelux);
}

namespace pyrelux {

namespace {

// Pyrelux keeps no settings, but Qt's own file dialog stores its history and last folder in the
// user's settings when it closes. Pointing the settings at a folder that cannot exist (a path
// below /dev/null) leaves nothing behind, and every run's dialog starts afresh.
void keepNoSettings() {
    const QString nowhere = QStringLiteral("/dev/null/pyrelux");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}

// Qt talks to the session bus (for accessibility, among others). Where no bus is running, libdbus
// would autolaunch one: dbus-launch and a dbus-daemon that outlive the program, and files under
// $HOME and $XDG_RUNTIME_DIR. An address that libdbus cannot use ends its search at once (it knows
// no "disabled" transport, which is what makes this one unusable), and Qt goes on without a bus.
// A bus that exists is found as before: one named in the environment, or the user's own bus at
// $XDG_RUNTIME_DIR/bus, which libdbus looks for when no address is set.
void keepSessionBusFromAutolaunching() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // set but empty, libdbus would autolaunch too
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid()) {
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// Qt keeps the pixmaps that its style and icons draw in a cache of 10 MB. The dialogs' icons are
// made afresh each time one opens, so every cancelled open dialog and every refused picture left
// a few kilobytes more in it, for megabytes to come; a smaller limit only slows that down. This
// program draws so little that it needs no cache, and with none neither grows
// (scripts/dialog-memory measures it).
constexpr int PixmapCacheKilobytes = 0;
constexpr char IconResource[] = ":/MAINICON.png";

std::string programNameOf(char** argv) {
    const char* path = (argv != nullptr && argv[0] != nullptr) ? argv[0] : "pyrelux";
    return QFileInfo(QString::fromLocal8Bit(path)).fileName().toStdString();
}

// A platform that draws into a display of its own (offscreen, vnc, ...) needs no display
// variable; the X11 and Wayland ones cannot start without one.
bool displayConfigured() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.contains("xcb") && !platform.contains("wayland")) {
        return true;
    }
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// Qt ends the process with abort() when its platform plugin cannot connect to the display. While
// QApplication is being constructed this handler holds back Qt's messages and turns that one fatal
// message into a line of our own and a plain exit. Qt takes a bare function, hence the statics.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(std::string program) {
        programName = std::move(program);
        previous = qInstallMessageHandler(&hold);
    }
    ~PlatformStartGuard() {
        qInstallMessageHandler(previous);
        for (const HeldMessage& held : heldMessages) {
            const QMessageLogContext context(held.file.constData(), held.line,
                                             held.function.constData(), held.category.constData());
            if (previous != nullptr) {
                previous(held.type, context, held.message);
            }
        }
        heldMessages.clear();
    }
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

private:
    struct HeldMessage {
        QtMsgType type;
        QByteArray file;
        int line;
        QByteArray function;
        QByteArray category;
        QString message;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtFatalMsg) {
            const QByteArray display = qgetenv("DISPLAY");
            std::fprintf(
                stderr, "%s: cannot open the display %s\n", programName.c_str(),
                display.isEmpty() ? qgetenv("WAYLAND_DISPLAY").constData() : display.constData());
            std::_Exit(ExitFailure);
        }
        heldMessages.push_back({type, QByteArray(context.file), context.line,
                                QByteArray(context.function), QByteArray(context.category),
                                message});
    }

    static inline QtMessageHandler previous = nullptr;
    static inline std::string programName;
    static inline std::vector<HeldMessage> heldMessages;
};

void writeToStderr(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

QString titleFromExecutable(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString stem = name.left(name.indexOf(QLatin1Char('.')));
    return stem.left(1) + stem.mid(1).toLower();
}

QString failureText(std::exception_ptr failure) {
    return QString::fromStdString(failureTextForDisplay(std::move(failure)));
}

Application::Application(int& argumentCount, char** arguments)
    : argc(argumentCount), argv(arguments) {
    current = this;
}

Application::~Application() {
    destroyForms();
    qtTranslations.reset();
    application.reset();
    current = nullptr;
}

void Application::Initialize() {
    if (!displayConfigured()) {
        std::fprintf(stderr, "%s: no display to open the window on (DISPLAY is not set)\n",
                     programNameOf(argv).c_str());
        return;
    }
    keepSessionBusFromAutolaunching();
    // Whole scale factors only, so that the picture is scaled by whole pixels.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    {
        const PlatformStartGuard guard(programNameOf(argv));
        application = std::make_unique<QApplication>(argc, argv);
    }
    loadQtTranslations();
    registerResources();
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(IconResource)));
    keepNoSettings();
    QPixmapCache::setCacheLimit(PixmapCacheKilobytes);
}

// Qt's catalogue of its own texts, for the languages of the system locale in the order the user
// prefers them. Without a locale, or where Qt has no catalogue, Qt's texts stay English.
void Application::loadQtTranslations() {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        qtTranslations = std::move(translator);
    }
}

int Application::Run() {
    if (!application || forms.empty()) {
        return ExitFailure;
    }
    mainForm()->show();
    const int exitCode = QApplication::exec();
    destroyForms();
    return exitCode;
}

QString Application::title() const {
    return titleFromExecutable(QCoreApplication::applicationFilePath());
}

void Application::destroyForms() {
    while (!forms.empty()) {
        OwnedForm last = std::move(forms.back());
        forms.pop_back();
        last.widget->~QWidget();
        ::operator delete(last.storage);
        last.forgetReference();
    }
}

void Application::handleException(std::exception_ptr failure) noexcept {
    try {
        const QString text = failureText(std::move(failure));
        if (failureShowing || !application) {
            writeToStderr(text);
            return;
        }
        failureShowing = true;
        QMetaObject::invokeMethod(
            application.get(), [this, text] { showFailureText(text); }, Qt::QueuedConnection);
    } catch (...) {
        std::fputs("pyrelux: a failure could not be shown\n", stderr);
    }
}

void Application::showException(std::exception_ptr failure) {
    showFailureText(failureText(std::move(failure)));
}

void Application::showFailureText(const QString& text) {
    failureShowing = true;
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, mainForm());
    box.exec();
    failureShowing = false;
}

namespace detail {

void reportFailure(std::exception_ptr failure) noexcept {
    if (Application* application = Application::instance()) {
        application->handleException(std::move(failure));
        return;
    }
    try {
        writeToStderr(failureText(std::move(failure)));
    } catch (...) {
        std::fputs("pyrelux: a failure could not be shown\n", stderr);
    }
}

}  // namespace detail

}  // namespace pyrelux
