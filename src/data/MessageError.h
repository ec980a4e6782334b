// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An error whose text is meant for the user as it stands: the window layer
// shows Message() in the error box.

#include <QString>

#include <stdexcept>

namespace kpl27 {

class EMessageError : public std::runtime_error {
public:
    explicit EMessageError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

}  // namespace kpl27
