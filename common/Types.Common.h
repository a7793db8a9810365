#pragma once
// The version record of the program and of its updates.
#include <QString>
#include <cstdint>

struct TVantrelVersion {
    std::int32_t Major = 0; // 0: no version known
    std::int32_t Minor = 0;
    std::int32_t Maintenance = 0;
    std::int32_t Build = 0;
    QString Setup32Bit;
    QString Setup64Bit;
    QString Setup64BitSha256; // hexadecimal SHA-256 of the 64-bit setup; the setup runs only when it matches

    // "2.1", "2.1.3" or "2.1.0.5": the build and maintenance numbers only when they are set.
    QString AsString() const;
};
