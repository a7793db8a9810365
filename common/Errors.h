#pragma once
// The error type raised by the engine for failures that carry a fixed message.
#include <QBuffer>
#include <QIODevice>
#include <QString>
#include <cerrno>
#include <cstring>
#include <stdexcept>

class EVantrelError : public std::runtime_error {
public:
    explicit EVantrelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// Why a write to a device failed, in the system's words. A write that stops part-way (as on a full
// disk) leaves the device with no reason of its own, only the default "Unknown error"; the system's
// error number, taken right after the failed call, names it then.
inline QString WriteErrorText(const QIODevice& device, int systemError) {
    const QString own = device.errorString();
    if (systemError != 0 && (own.isEmpty() || own == QBuffer().errorString()))
        return QString::fromLocal8Bit(std::strerror(systemError));
    return own;
}
