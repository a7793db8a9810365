// Fuzz target: the Photoshop reader must end every input with a picture or a clear error.
#include "Errors.h"
#include "PsdReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        ReadPsd(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), true);
    } catch (const EVantrelError&) {
    }
    return 0;
}
