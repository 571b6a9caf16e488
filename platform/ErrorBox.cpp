/*
 * Routes errors that reach the top of an event handler to whichever ErrorReporter Replaceable has
 * in force, by default a modal message box. runGuarded is the single catch point, used both by
 * slots made with guarded and by GuardedApplication::notify for every event the application
 * delivers.
 */
#include "ErrorBox.h"

#include <QMessageBox>

namespace kestrel::platform {

void MessageBoxErrorReporter::showError(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(),
                          message);
}

template <> ErrorReporter& Replaceable<ErrorReporter>::systemService() {
    static MessageBoxErrorReporter reporter;
    return reporter;
}

void showException(const std::exception& error) {
    Replaceable<ErrorReporter>::current().showError(QString::fromUtf8(error.what()));
}

namespace {

void showUnknownException() {
    Replaceable<ErrorReporter>::current().showError(QStringLiteral("Unknown error"));
}

} // namespace

void runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        showUnknownException();
    }
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    // If the handler throws, handled keeps its false, so the event counts as unhandled after the
    // error has been shown.
    runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace kestrel::platform
