/*
 * Tests that an exception escaping a connected slot, an event handler or runGuarded is reported to
 * the ErrorReporter in force and the program goes on. RecordingErrorReporter collects the messages
 * instead of showing them. The last test puts MessageBoxErrorReporter in force and closes its
 * modal box from a timer.
 */
#include "support/QtPrinters.h"
#include "support/Recorders.h"

#include "platform/ErrorBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace kestrel::platform {
namespace {

// An object whose event handler fails, as a window's handler might.
class FailingObject : public QObject {
public:
    int Events = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++Events;
        // Thrown on every User event, both the one sent directly and the one posted.
        throw std::runtime_error("Ошибка обработчика");
    }
};

TEST(ErrorBox, ShowsAnExceptionFromAConnectedHandlerAndCarriesOn) {
    test::RecordingErrorReporter reporter;
    QPushButton button;
    int clicks = 0;
    // guarded reports the throw so click returns normally. The second click shows the slot is
    // still connected.
    QObject::connect(&button, &QPushButton::clicked, &button, guarded([&] {
        ++clicks;
        throw std::runtime_error("File not found");
    }));
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(reporter.Messages, QStringList({"File not found", "File not found"}));
}

TEST(ErrorBox, ShowsAnExceptionThatEscapesAnEventHandler) {
    test::RecordingErrorReporter reporter;
    FailingObject object;
    QEvent sent(QEvent::User);
    QCoreApplication::sendEvent(&object, &sent);
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    // Delivers the posted event; the sent one was handled at once, so both reach the handler.
    QCoreApplication::processEvents();
    EXPECT_EQ(object.Events, 2);
    EXPECT_EQ(reporter.Messages, QStringList({"Ошибка обработчика", "Ошибка обработчика"}));
}

TEST(ErrorBox, NamesAnExceptionThatCarriesNoMessage) {
    test::RecordingErrorReporter reporter;
    // An int has no message of its own, so the report uses a fixed text.
    runGuarded([] { throw 42; });
    EXPECT_EQ(reporter.Messages, QStringList({"Unknown error"}));
}

TEST(ErrorBox, TheSystemBoxIsAModalMessageBoxWithTheText) {
    MessageBoxErrorReporter systemBox;
    Replaceable<ErrorReporter>::Override use(systemBox);
    QString shown;
    // The zero-delay timer runs from the event loop that the modal box spins. It finds the box and
    // accepts it so showException can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    showException(std::runtime_error("Disk full"));
    EXPECT_EQ(shown, "Disk full");
}

} // namespace
} // namespace kestrel::platform
