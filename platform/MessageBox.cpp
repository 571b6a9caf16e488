/*
 * showMessage goes through the MessageBox that Replaceable has in force, by default a Qt dialog
 * modal over the active window; StreamMessageBox writes the message to a stream instead.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrel::platform {

namespace {

class QtMessageBox final : public MessageBox {
public:
    void show(const std::string& caption, const std::string& text) override {
        // No icon and a single OK button; exec blocks until the user closes the box.
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
};

} // namespace

template <> MessageBox& Replaceable<MessageBox>::systemService() {
    static QtMessageBox box;
    return box;
}

void showMessage(const std::string& caption, const std::string& text) {
    Replaceable<MessageBox>::current().show(caption, text);
}

void StreamMessageBox::show(const std::string& caption, const std::string& text) {
    // For example, show("Title", "Done") writes "Title: Done" and a newline.
    m_stream << caption << ": " << text << '\n';
}

} // namespace kestrel::platform
