#pragma once

#include "Replaceable.h"

#include <ostream>
#include <string>

namespace kestrel::platform {

// The program's own modal message: a caption, a text and an OK button.
// Texts are UTF-8.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& caption, const std::string& text) = 0;
};

template <> MessageBox& Replaceable<MessageBox>::systemService();

// Shows the message with the message box in force and returns when it is closed.
void showMessage(const std::string& caption, const std::string& text);

// A program without a window writes its messages to a stream instead.
class StreamMessageBox final : public MessageBox {
public:
    explicit StreamMessageBox(std::ostream& stream) : m_stream(stream) {}
    void show(const std::string& caption, const std::string& text) override;

private:
    std::ostream& m_stream;
};

} // namespace kestrel::platform
