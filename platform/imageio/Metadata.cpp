#include "Codecs.h"

#include <QFile>
#include <exiv2/exiv2.hpp>

#include <cstring>

namespace ImageCodecs {

QDateTime ParseExifDate(const std::string& text) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text).trimmed(), "yyyy:MM:dd HH:mm:ss");
    return t.isValid() ? t : QDateTime();
}

void TakeExif(TMetadata& m, const Exiv2::ExifData& exif) {
    if (exif.empty())
        return;
    m.HasExif = true;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    m.Exif = QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    auto text = [&](const char* key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it != exif.end() ? it->toString() : std::string();
    };
    m.DateTaken = ParseExifDate(text("Exif.Photo.DateTimeOriginal"));
    m.Make = QString::fromStdString(text("Exif.Image.Make")).trimmed();
    m.Model = QString::fromStdString(text("Exif.Image.Model")).trimmed();
    if (const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end() && it->count() > 0) {
        const long orientation = it->toLong();
        m.Orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    }
}

TMetadata ReadMetadata(const QString& fileName) {
    TMetadata m;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(fileName).toStdString());
        image->readMetadata();
        TakeExif(m, image->exifData());
        if (!image->xmpPacket().empty())
            m.Xmp = QByteArray::fromStdString(image->xmpPacket());
        if (!image->iptcData().empty()) {
            // Captions, keywords and credits of news and archive workflows.
            const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
            m.Iptc = QByteArray(reinterpret_cast<const char*>(iptc.pData_), static_cast<qsizetype>(iptc.size_));
        }
        if (image->iccProfileDefined())
            m.Icc = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                               static_cast<qsizetype>(image->iccProfile()->size_));
    } catch (...) {
        // Malformed metadata never stops the picture from opening.
    }
    return m;
}

// The camera data and metadata of a picture as read, for the picture written later.
void TakeMetadata(TIOParams& p, const TMetadata& meta) {
    p.HasEXIF = meta.HasExif;
    p.EXIF_DateTimeOriginal2 = meta.DateTaken;
    p.EXIF_Make = meta.Make;
    p.EXIF_Model = meta.Model;
    p.ExifData = meta.Exif;
    p.XmpData = meta.Xmp;
    p.IptcData = meta.Iptc;
    p.IccProfile = meta.Icc;
}

namespace {
// The camera data of a picture whose pixels were turned upright when read: orientation 1, and no
// preview of the old pixels.
Exiv2::ExifData UprightExifData(const QByteArray& raw) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(raw.constData()),
                              static_cast<uint32_t>(raw.size()));
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
    Exiv2::ExifThumb(exif).erase();
    return exif;
}
} // namespace

QByteArray UprightExif(const QByteArray& raw) {
    if (raw.isEmpty())
        return {};
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, UprightExifData(raw));
        return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    } catch (...) {
        return {}; // unreadable camera data is left out, never the picture
    }
}

// Puts the carried metadata into an encoded picture, the orientation reset to upright (the pixels
// were turned upright when read). Returns the data unchanged where the format cannot carry it.
QByteArray WithMetadata(const QByteArray& encoded, const TIOParams& p) {
    if (p.ExifData.isEmpty() && p.XmpData.isEmpty() && p.IptcData.isEmpty() && p.IccProfile.isEmpty())
        return encoded;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                               static_cast<long>(encoded.size()));
        image->readMetadata();
        if (!p.ExifData.isEmpty())
            image->setExifData(UprightExifData(p.ExifData));
        if (!p.XmpData.isEmpty())
            image->setXmpPacket(p.XmpData.toStdString());
        if (!p.IptcData.isEmpty()) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(p.IptcData.constData()),
                                          static_cast<uint32_t>(p.IptcData.size())) == 0)
                image->setIptcData(iptc);
        }
        if (!p.IccProfile.isEmpty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(p.IccProfile.constData()),
                               static_cast<long>(p.IccProfile.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        const long size = static_cast<long>(io.size());
        Exiv2::DataBuf buffer = io.read(size);
        io.close();
        return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
    } catch (...) {
        return encoded; // the picture matters more than its metadata
    }
}

} // namespace ImageCodecs
