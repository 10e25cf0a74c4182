#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <QString>

class QApplication;
class QTranslator;
class QWidget;

// The application object: it prepares Qt in the desktop's language (Qt's own dialogs and boxes are
// translated, the form's captions are not), creates the main form, runs the event loop and shows
// the failures that the form's handlers catch at their edge. A failure is shown in a stop box
// titled with the application's title, one box at a time, from the event loop itself, so that no
// box ever opens inside a paint.

namespace pyrelux {

inline constexpr int ExitFailure = 1;

// The title derived from an executable's path: the directory dropped, the name cut at its first
// ".", and every character after the first in lower case.
QString titleFromExecutable(const QString& path);

// The message of a failure as the box shows it, with the "." rule applied.
QString failureText(std::exception_ptr failure);

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application object of the process, or nullptr when there is none.
    static Application* instance() { return current; }

    // Starts Qt and loads Qt's translations for the locale that the environment names. Where
    // there is no display to open a window on, says so in one line on stderr and leaves the
    // application without Qt; CreateForm then creates nothing and Run fails.
    void Initialize();

    // Stores the new form in reference before its construction begins and resets it if the
    // construction fails; the failure is then shown. The application owns every form it creates
    // and destroys them, the last created first, when Run ends or the application goes; the
    // first form created is the main form.
    template <class Form, class... Arguments>
    void CreateForm(Form*& reference, Arguments&&... arguments);

    // Shows the main form and runs the event loop until the main form is closed, then destroys
    // the forms. Returns the process's exit code.
    int Run();

    QString title() const;
    QWidget* mainForm() const { return forms.empty() ? nullptr : forms.front().widget; }
    // Destroys every form, the last created first, and resets the references that named them.
    void destroyForms();

    // Called from a handler's edge: the failure is shown once the handler has returned. While a
    // failure box is open or about to open, further failures only go to stderr.
    void handleException(std::exception_ptr failure) noexcept;
    // Shows the failure at once, in a modal box; returns when the user has dismissed it.
    void showException(std::exception_ptr failure);

private:
    void loadQtTranslations();
    void showFailureText(const QString& text);

    static inline Application* current = nullptr;

    int& argc;
    char** argv;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QTranslator> qtTranslations;
    // A form constructed in storage of its own (see CreateForm), and how to reset its reference.
    struct OwnedForm {
        QWidget* widget;
        void* storage;
        std::function<void()> forgetReference;
    };
    std::vector<OwnedForm> forms;
    bool failureShowing = false;
};

// Runs one event handler, catching every failure at its edge and handing it to the application
// object: no exception ever crosses Qt's event loop.
template <class Handler>
void guarded(Handler&& handler) noexcept;

namespace detail {
void reportFailure(std::exception_ptr failure) noexcept;
}  // namespace detail

template <class Handler>
void guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        detail::reportFailure(std::current_exception());
    }
}

template <class Form, class... Arguments>
void Application::CreateForm(Form*& reference, Arguments&&... arguments) {
    if (!application) {
        return;
    }
    // Room for the record first, so that keeping a constructed form cannot fail.
    forms.reserve(forms.size() + 1);
    // The storage is allocated before the construction so that the reference names the form
    // while it is constructed: the form's own creation handler may already use it.
    void* storage = ::operator new(sizeof(Form));
    reference = static_cast<Form*>(storage);
    try {
        Form* form = new (storage) Form(std::forward<Arguments>(arguments)...);
        forms.push_back({form, storage, [&reference] { reference = nullptr; }});
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        showException(std::current_exception());
    }
}

}  // namespace pyrelux
