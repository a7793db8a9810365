#pragma once
// The error type raised by the engine for failures that carry a fixed message.
#include <QString>
#include <stdexcept>

class EVantrelError : public std::runtime_error {
public:
    explicit EVantrelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};
