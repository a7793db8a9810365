/*
 * Routes the messages that Qt and libtiff emit during a read into a per-thread list, sets the
 * codec libraries' limits once, and supplies shared helpers for error text, file suffixes and
 * orientation. A TCodecMessages object on the stack makes its own Messages the thread's list and
 * installs the Qt handler; its destructor restores the outer list and the earlier handler, so such
 * objects nest in last-in, first-out order. While no list is set, Qt messages go on to the handler
 * installed before and libtiff messages are dropped.
 */
#include "Codecs.h"

#include "PixelBudget.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace ImageCodecs {

namespace {
// Messages of the codec libraries, gathered while a picture is read so that they reach the error
// text instead of the terminal. Only the reading thread's messages are taken.
thread_local QStringList* gCodecMessages = nullptr;
// The Qt handler in place before the first TCodecMessages, so that messages outside a read still
// reach it.
QtMessageHandler gOtherHandler = nullptr;

void TakeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Fatal messages are never swallowed into the list: they always go on to the earlier handler.
    if (gCodecMessages && type != QtFatalMsg) {
        gCodecMessages->append(message.trimmed());
        return;
    }
    if (gOtherHandler)
        gOtherHandler(type, context, message);
}

void TakeTiffMessage(const char* module, const char* format, va_list args) {
    if (!gCodecMessages)
        return;
    // vsnprintf cuts a longer message to 511 characters plus the terminator, so the fixed buffer
    // cannot overflow.
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    gCodecMessages->append(QStringLiteral("%1: %2").arg(QString::fromUtf8(module ? module : "TIFF"),
                                                        QString::fromUtf8(text).trimmed()));
}

} // namespace

// std::exchange makes this object's list the thread's current one and keeps the outer list (null
// when there is none) in fOuter for the destructor.
TCodecMessages::TCodecMessages() : fOuter(std::exchange(gCodecMessages, &Messages)) {
    // qInstallMessageHandler returns the handler it replaces; for a nested object that is
    // TakeQtMessage itself, so gOtherHandler keeps the handler from before the outermost object.
    fPrevious = qInstallMessageHandler(TakeQtMessage);
    if (fPrevious != TakeQtMessage)
        gOtherHandler = fPrevious;
}

TCodecMessages::~TCodecMessages() {
    // Restoring fOuter rather than null lets an inner object end while an outer read goes on
    // collecting.
    gCodecMessages = fOuter;
    // Only the outermost object puts the earlier handler back; inner ones leave TakeQtMessage
    // installed for the object around them.
    if (fPrevious != TakeQtMessage)
        qInstallMessageHandler(fPrevious);
}

void TakeRawMessage(void* data, const char* file, int offset) {
    if (gCodecMessages)
        gCodecMessages->append(QStringLiteral("%1: data error at byte %2").arg(QString::fromUtf8(file)).arg(offset));
    (void)data;
}



void QuietLibraries() {
    // A function-local static runs its initializer once, even when several threads call at the
    // same time.
    static const bool done = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // Qt's limit is in mebibytes: four bytes for each pixel the budget allows, shifted right
        // by 20.
        QImageReader::setAllocationLimit(static_cast<int>(PixelBudget::cPicturePixels * 4 >> 20)); // MiB
        TIFFSetErrorHandler(TakeTiffMessage);
        TIFFSetWarningHandler(TakeTiffMessage);
        return true;
    }();
    (void)done;
}

QString TooLarge(const QString& fileName, qint64 width, qint64 height) {
    return QStringLiteral("The picture is too large: %1 x %2 pixels (at most %3 megapixels): %4")
        .arg(width)
        .arg(height)
        .arg(PixelBudget::cPicturePixels / 1000000)
        .arg(fileName);
}

QString Ext(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

// Mirrors before the quarter turn, as the orientation tag's eight values mean.
QImage Upright(QImage image, int orientation) {
    // Orientations 2, 3, 7 and 8 mirror left to right, and 3, 4, 5 and 8 top to bottom; 5 to 8
    // then take a quarter turn, so 6 only turns and 8 mirrors both ways and then turns.
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5 || orientation == 8;
    const bool turn = orientation >= 5 && orientation <= 8;
    if (mirror || flip)
        image = std::move(image).mirrored(mirror, flip); // in place
    if (turn)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

} // namespace ImageCodecs
