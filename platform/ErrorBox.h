#pragma once

#include "Replaceable.h"

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace kestrel::platform {

// The application's standard error box: where an error that no handler caught
// is shown before the program carries on.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void showError(const QString& message) = 0;
};

// A modal message box with the error's text, titled with the application's name.
class MessageBoxErrorReporter final : public ErrorReporter {
public:
    void showError(const QString& message) override;
};

template <> ErrorReporter& Replaceable<ErrorReporter>::systemService();

// Shows the exception's message (UTF-8) in the standard error box.
void showException(const std::exception& error);

// Runs one event handler; an exception escaping it is shown in the standard
// error box instead of unwinding through the toolkit.
void runGuarded(const std::function<void()>& handler);

// A slot that runs `handler` guarded, for connecting to a control's signal.
template <class Handler> auto guarded(Handler handler) {
    return [handler = std::move(handler)]() { runGuarded(handler); };
}

// The application object: an exception that escapes any event handler is
// shown in the standard error box and the event loop goes on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kestrel::platform
