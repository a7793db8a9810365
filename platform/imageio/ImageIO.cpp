/*
 * Chooses a file type from a name's extension or from a file's first bytes. It reads pictures into
 * an image layer, or a layered file into a stack, and encodes pictures or flattened stacks back to
 * bytes or files. Reading dispatches on the type to format decoders and turns failures, including
 * running out of memory, into fLastError text. It also converts the result to 32-bit formats.
 * Params is shared state: reads fill its type, size, resolution, quality and metadata, and writes
 * take quality, resolution and metadata from it. Saving a document writes the merged picture and
 * the layered file through QSaveFile, and commits the layered file first.
 */
#include "ImageIO.h"

#include "Codecs.h"
#include "Errors.h"
#include "FileStamp.h"
#include "Flatten.h"
#include "LargeImage.h"
#include "LayerCodecs.h"
#include "LayerStack.h"
#include "PsdReader.h"
#include "PixelBudget.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using namespace ImageCodecs;

// Several spellings map to one type: both tif and tiff give ioTIFF, and jpg, jpeg, jpe, jif and
// jfif give ioJPEG. Any other extension gives ioUnknown.
TIOFileType TImageIO::FileTypeOfName(const QString& FileName) {
    const QString e = Ext(FileName);
    if (e == "jpg" || e == "jpeg" || e == "jpe" || e == "jif" || e == "jfif")
        return ioJPEG;
    if (e == "png")
        return ioPNG;
    if (e == "bmp" || e == "dib")
        return ioBMP;
    if (e == "ico")
        return ioICO;
    if (e == "gif")
        return ioGIF;
    if (e == "tif" || e == "tiff")
        return ioTIFF;
    if (e == "psd" || e == "psb")
        return ioPSD;
    if (e == "heic" || e == "heif")
        return ioHEIC;
    if (e == "dng")
        return ioDNG;
    if (e == "ien")
        return ioIEN;
    return ioUnknown;
}

// Tests signatures in a fixed order on the header bytes h, and the first match wins. Callers pass
// the first 64 bytes or up to 1 MiB of the file.
TIOFileType TImageIO::FileTypeOfContent(const QByteArray& h) {
    // starts compares s at offset at, and returns false when h is too short to hold it there, so a
    // short header never reads past its end.
    auto starts = [&](const char* s, int at = 0) {
        return h.size() >= at + static_cast<int>(std::strlen(s)) && std::memcmp(h.constData() + at, s, std::strlen(s)) == 0;
    };
    if (starts("\xFF\xD8\xFF"))
        return ioJPEG;
    if (starts("\x89PNG"))
        return ioPNG;
    if (starts("GIF8"))
        return ioGIF;
    if (starts("BM"))
        return ioBMP;
    if (IsPsd(h))
        return ioPSD;
    // The layered-file magic is compared over a fixed 13 bytes, after a length check.
    if (h.size() >= 13 && std::memcmp(h.constData(), IELayers_File_Magic, 13) == 0)
        return ioIEN;
    // Checked at offset 4, after the box size that comes before the ftyp box type in HEIF files.
    if (starts("ftyp", 4))
        return ioHEIC;
    if (starts("II*\0") || starts("MM\0*") || starts("II+\0") || starts("MM\0+"))
        return ioTIFF;
    if (h.size() >= 4 && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0)
        return ioICO;
    return ioUnknown;
}

// These are the extensions Encode accepts. Psd and dng names are refused earlier in Encode, with
// their own message.
QStringList TImageIO::WritableExtensions() {
    return {"jpg", "jpeg", "png", "bmp", "tif", "tiff", "gif", "ico", "heic"};
}

// Stores message as fLastError and returns false, so callers can write return Fail(...).
bool TImageIO::Fail(const QString& message) {
    fLastError = message;
    return false;
}

// Decodes FileName as the given type and does not check it against the content. On failure it
// returns a null image and sets fLastError. On success it fills Params' resolution and metadata
// and returns the picture in a 32-bit format. stack is used only to receive PSD layers.
QImage TImageIO::Read(const QString& FileName, TIOFileType type, TLayerStack* stack) {
    QuietLibraries();
    TCodecMessages codec;
    // fLastNotice is cleared for each read, because the JPEG and DNG readers may fill it.
    fLastNotice.clear();
    TMetadata meta;
    QString error;
    QImage image;
    // A picture within the budget can still find too little memory left: that is an error to tell,
    // not a crash.
    try {
        switch (type) {
        case ioPNG: {
            QFile file(FileName);
            if (!file.open(QIODevice::ReadOnly)) {
                error = file.errorString();
                break;
            }
            QString why;
            // DecodePng reads from the already open file. Its reason text is only used in the
            // error message, and metadata is read only after a successful decode.
            image = DecodePng(file, &why);
            if (image.isNull())
                error = QStringLiteral("The picture cannot be read: %1 (%2)").arg(FileName, why);
            else
                meta = ReadMetadata(FileName);
            break;
        }
        case ioJPEG: {
            // Metadata is read first because its orientation is passed to the JPEG reader. With
            // EnableAdjustOrientation off, orientation 1 is passed instead.
            meta = ReadMetadata(FileName);
            bool general = false;
            image = ReadJpeg(FileName, Params.EnableAdjustOrientation ? meta.Orientation : 1, error, general,
                             &fLastNotice);
            // When ReadJpeg sets general, Qt's reader decodes the file instead, and its image
            // replaces the first result.
            if (general)
                image = ReadWithQt(FileName, "jpeg", 0, Params.EnableAdjustOrientation, nullptr, &error);
            QFile file(FileName);
            // The quality estimate looks only at the first 1 MiB (1 << 20 bytes). It overwrites
            // Params.JPEG_Quality, which later JPEG and HEIC saves use.
            if (!image.isNull() && file.open(QIODevice::ReadOnly))
                Params.JPEG_Quality = EstimateJpegQuality(file.read(1 << 20));
            break;
        }
        case ioTIFF:
            image = ReadTiffPage(FileName, Params.ImageIndex, Params.EnableAdjustOrientation, error);
            // Qt is tried only when the TIFF reader failed without giving a reason. An error it
            // did report is kept as it is.
            if (image.isNull() && error.isEmpty())
                image = ReadWithQt(FileName, "tiff", Params.ImageIndex, Params.EnableAdjustOrientation, nullptr, &error);
            meta = ReadMetadata(FileName);
            break;
        case ioBMP:
        case ioGIF:
            // BMP and GIF read no metadata, so meta stays default-constructed.
            image = ReadWithQt(FileName, type == ioBMP ? "bmp" : "gif", 0, Params.EnableAdjustOrientation, nullptr, &error);
            break;
        // ReadIcon gives no error text, so a failed icon gets the generic message below.
        case ioICO: image = ReadIcon(FileName); break;
        // The HEIC and DNG readers fill meta and error themselves.
        case ioHEIC: image = ReadHeif(FileName, meta, error); break;
        case ioDNG: image = ReadRaw(FileName, meta, error, &fLastNotice); break;
        case ioPSD: {
            QFile file(FileName);
            if (!file.open(QIODevice::ReadOnly)) {
                error = file.errorString();
                break;
            }
            try {
                // Mapped, as the JPEG reader does: the file's bytes are read where they lie, not
                // copied whole into memory before the picture is made.
                const qint64 size = file.size();
                // An empty file is not mapped. When mapping fails, readAll copies the file
                // instead.
                const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
                // fromRawData wraps the mapping without copying, so bytes is valid only while file
                // stays open; file lives to the end of this case.
                const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped),
                                                                          static_cast<qsizetype>(size))
                                                : file.readAll();
                // Layers are parsed only when the caller asked for them and passed a stack to take
                // them.
                const TPsdDocument psd = ReadPsd(bytes, Params.PSD_LoadLayers && stack);
                image = psd.Composite;
                meta.Icc = psd.IccProfile;
                if (stack && Params.PSD_LoadLayers && !psd.Layers.empty()) {
                    // One image layer per pixel layer, above the merged picture.
                    for (const TPsdLayer& l : psd.Layers) {
                        TIELayer* layer = stack->AppendForReading(ielkImage, l.Pixels);
                        layer->SetPos(l.Rect.x(), l.Rect.y());
                        layer->SetName(l.Name);
                        layer->SetVisible(l.Visible);
                        // Opacity from 0 to 255 is scaled to 0 to 1; for example, 128 gives about
                        // 0.502.
                        layer->SetOpacity(l.Opacity / 255.0);
                    }
                    // The layer with the highest index, the one appended last, becomes current.
                    // This runs only when at least one layer was appended.
                    stack->SetLayersCurrent(stack->LayersCount() - 1);
                    stack->MarkLayerChange();
                }
            } catch (const EVantrelError& e) {
                error = e.Message();
            }
            break;
        }
        case ioIEN:
        // Layered files are loaded by LoadFromFile, not here. For both of these types the image
        // stays null, and the generic message follows.
        case ioUnknown: break;
        }
    } catch (const std::bad_alloc&) {
        // Any image assigned before the allocation failed is dropped.
        image = QImage();
        error = QStringLiteral("There is not enough memory to read the picture: ") + FileName;
    }
    if (image.isNull()) {
        fLastError = error.isEmpty() ? QStringLiteral("The picture cannot be read: ") + FileName : error;
        // The libraries' own text is added in parentheses, unless the message already contains it.
        if (const QString said = codec.Text(); !said.isEmpty() && !fLastError.contains(said))
            fLastError += QStringLiteral(" (%1)").arg(said);
        // Newlines are replaced so the message stays on one line.
        fLastError.replace('\n', ' ');
        return {};
    }
    // Dots per meter become dots per inch: 3780 × 0.0254 = 96.012, which rounds to 96. A value of
    // zero or less gives 0.
    Params.DpiX = image.dotsPerMeterX() > 0 ? static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254)) : 0;
    Params.DpiY = image.dotsPerMeterY() > 0 ? static_cast<int>(std::lround(image.dotsPerMeterY() * 0.0254)) : 0;
    TakeMetadata(Params, meta);
    // Palette, mono, 24-bit, 16-bit gray and deeper than 32-bit formats become ARGB32 or RGB32,
    // depending on whether the image has an alpha channel.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB || image.depth() > 32 || image.format() == QImage::Format_RGB888 ||
        image.format() == QImage::Format_Grayscale16)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Conversions between formats of 32 bits a pixel are made in place: a picture near the budget
    // is not held twice.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGBA8888)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    // An alpha channel that is opaque everywhere is no alpha channel.
    if (image.hasAlphaChannel() && IsOpaque(image))
        image = std::move(image).convertToFormat(QImage::Format_RGB32);
    return image;
}

// Reads with the given type first. If that fails and contentCheck is set, it looks at the first 64
// bytes and retries once with that type. type is updated in place, so the caller learns which type
// was used.
QImage TImageIO::ReadChecked(const QString& FileName, TIOFileType& type, TLayerStack* stack, bool contentCheck) {
    QImage image = Read(FileName, type, stack);
    if (image.isNull() && contentCheck) {
        // The extension lied: try what the content says.
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly)) {
            const TIOFileType byContent = FileTypeOfContent(file.read(64));
            // No retry happens when the content gives the same type or none, so there are at most
            // two reads.
            if (byContent != type && byContent != ioUnknown) {
                type = byContent;
                image = Read(FileName, type, stack);
            }
        }
    }
    return image;
}

// Reads a picture by its extension without a layer stack, so PSD layers are not loaded.
// Params.FileType changes only on success.
QImage TImageIO::ReadPicture(const QString& FileName, bool contentCheck) {
    TIOFileType type = FileTypeOfName(FileName);
    const QImage image = ReadChecked(FileName, type, nullptr, contentCheck);
    if (!image.isNull())
        Params.FileType = type;
    return image;
}

// Loads FileName into stack. A layered file goes to LoadFromFileIEN; any other picture goes into
// one image layer. Returns false with fLastError set on failure, except when ReadChecked fails,
// which has already set it.
bool TImageIO::LoadFromFile(TLayerStack& stack, const QString& FileName, bool contentCheck) {
    fLastError.clear();
    if (!QFileInfo(FileName).isFile())
        return Fail(QStringLiteral("The file does not exist: ") + FileName);
    TIOFileType type = FileTypeOfName(FileName);
    // Content is looked at here only when the name gives no type, so that a layered file can be
    // recognised before the picture path is taken.
    if (type == ioUnknown && contentCheck) {
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly))
            type = FileTypeOfContent(file.read(64));
    }
    if (type == ioIEN) {
        try {
            // A false return without an exception means the file is not a layered file.
            if (!LoadFromFileIEN(stack, FileName, false, Params))
                return Fail(QStringLiteral("Not a layered file: ") + FileName);
        } catch (const EVantrelError& e) {
            return Fail(e.Message());
        } catch (const std::bad_alloc&) {
            return Fail(QStringLiteral("There is not enough memory to read the layered file: ") + FileName);
        }
        Params.FileType = ioIEN;
        Params.FileName = FileName;
        return true;
    }
    // The picture goes into the current image layer (the background when the current one is not).
    TIELayer* current = stack.Layers(stack.LayersCurrent());
    // When the current layer is missing or is not an image layer, layer 0 is taken as the target.
    auto* target = static_cast<TIEImageLayer*>(current && current->Kind() == ielkImage ? current : stack.Layers(0));
    // The index is kept so the layer can be looked up again after ReadChecked, which may append
    // PSD layers to stack.
    const int targetIndex = target->GetLayerIndex();
    const QImage image = ReadChecked(FileName, type, &stack, contentCheck);
    if (image.isNull())
        return false;
    target = static_cast<TIEImageLayer*>(stack.Layers(targetIndex));
    // A picture with alpha is stored as ie32RGB, and one without as ie24RGB.
    target->SetBitmap(image, image.hasAlphaChannel() ? ie32RGB : ie24RGB);
    target->SetWidth(0);
    target->SetHeight(0);
    // The freshly loaded bitmap starts out marked as unmodified.
    target->SetBitmapModified(false);
    Params.FileType = type;
    Params.FileName = FileName;
    Params.Width = image.width();
    Params.Height = image.height();
    Params.ImageCount = 1;
    return true;
}

// Only TIFF, GIF and ICO names can hold several images; any other extension counts as 1. Qt
// decides the format from the content, and a count below 1 is reported as 1.
int TImageIO::ImagesIn(const QString& FileName) {
    const TIOFileType type = FileTypeOfName(FileName);
    if (type != ioTIFF && type != ioGIF && type != ioICO)
        return 1;
    QuietLibraries();
    QImageReader reader(FileName);
    reader.setDecideFormatFromContent(true);
    return std::max(1, reader.imageCount());
}

// Reads page Params.ImageIndex of a TIFF through Qt into layer 0. It returns the page count Qt
// reports, or 0 with fLastError set. Unlike Read, it sets no resolution or metadata.
int TImageIO::LoadFromFileTIFF(TLayerStack& stack, const QString& FileName) {
    int pages = 0;
    QuietLibraries();
    const QImage image = ReadWithQt(FileName, "tiff", Params.ImageIndex, Params.EnableAdjustOrientation, &pages);
    if (image.isNull()) {
        fLastError = QStringLiteral("The picture cannot be read: ") + FileName;
        return 0;
    }
    auto* target = static_cast<TIEImageLayer*>(stack.Layers(0));
    // Converted to ARGB32 or RGB32 depending on alpha, as Read does.
    target->SetBitmap(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    target->SetBitmapModified(false);
    Params.FileType = ioTIFF;
    Params.FileName = FileName;
    Params.Width = image.width();
    Params.Height = image.height();
    Params.ImageCount = pages;
    return pages;
}

// The whole file is encoded into memory first, so nothing is written unless encoding succeeded.
bool TImageIO::SaveToFile(const QImage& image, const QString& FileName) {
    QByteArray data;
    return Encode(image, FileName, data) && WriteWhole(FileName, data);
}

// QSaveFile replaces the target only at commit, so a failed write leaves the old file in place.
// errno is cleared first so WriteErrorText sees only this write's error.
bool TImageIO::WriteWhole(const QString& FileName, const QByteArray& data) {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    errno = 0;
    if (file.write(data) != data.size() || !file.commit()) {
        const QString why = WriteErrorText(file, errno);
        file.cancelWriting();
        return Fail(QStringLiteral("Could not write \"%1\". %2").arg(FileName, why));
    }
    return true;
}

// Checks the name, then encodes by type into data, taking quality, resolution and metadata from
// Params. An encoder that produces empty data counts as a failure, and every failure returns false
// with fLastError set.
bool TImageIO::Encode(const QImage& image, const QString& FileName, QByteArray& data) {
    QuietLibraries();
    fLastError.clear();
    data.clear();
    const TIOFileType type = FileTypeOfName(FileName);
    if (type == ioPSD || type == ioDNG)
        return Fail(QStringLiteral("This program cannot write %1 files: ").arg(Ext(FileName).toUpper()) + FileName);
    // Also refuses ioUnknown and layered-file names, since their extensions are not in the
    // writable list.
    if (!WritableExtensions().contains(Ext(FileName)))
        return Fail(QStringLiteral("Unsupported file format: ") + FileName);
    if (image.isNull())
        return Fail(QStringLiteral("There is no picture to write."));
    QString error;
    switch (type) {
    case ioJPEG: {
        if (image.width() > 65500 || image.height() > 65500)
            return Fail(QStringLiteral("The picture is %1 x %2 pixels; a JPEG file holds at most 65500 pixels a "
                                       "side. Save it as PNG or TIFF instead: %3")
                            .arg(image.width())
                            .arg(image.height())
                            .arg(FileName));
        // A quality of 0 or less falls back to 80. ReadParams sets 0 for any file that is not a
        // JPEG.
        const int quality = Params.JPEG_Quality > 0 ? Params.JPEG_Quality : 80;
        // Alpha is dropped by converting to RGB32 before encoding.
        data = EncodeJpeg(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image, quality);
        SetJfifDensity(data, Params.DpiX, Params.DpiY);
        data = WithMetadata(data, Params);
        break;
    }
    case ioPNG:
        // The same level, 6, is passed by FlattenToPng in EncodeMerged and by WriteMergedPng, so
        // every PNG path uses one setting.
        data = EncodePng(image, 6);
        SetPngDensity(data, Params.DpiX, Params.DpiY);
        data = WithMetadata(data, Params);
        break;
    case ioGIF:
        if (!WriteGif(image, data))
            data.clear();
        break;
    case ioHEIC:
        // HEIC uses JPEG_Quality, with the same fallback of 80.
        if (!WriteHeif(image, Params.JPEG_Quality > 0 ? Params.JPEG_Quality : 80, Params, data, error))
            data.clear();
        break;
    case ioBMP:
    case ioTIFF:
    case ioICO: {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, type == ioBMP ? "bmp" : type == ioTIFF ? "tiff" : "ico");
        if (type == ioTIFF)
            writer.setCompression(1); // LZW
        // A BMP without alpha is written as 24-bit RGB888. A BMP with alpha, and TIFF and ICO, get
        // the image as it is.
        const QImage out = type == ioBMP && !image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB888) : image;
        if (!writer.write(out)) {
            error = writer.errorString();
            data.clear();
        } else if (type == ioTIFF) {
            // On this path only TIFF gets metadata added.
            data = WithMetadata(data, Params);
        }
        break;
    }
    case ioUnknown:
    case ioPSD:
    case ioDNG:
    case ioIEN: break;
    }
    if (data.isEmpty())
        return Fail(QStringLiteral("The picture could not be encoded for %1%2").arg(FileName, error.isEmpty() ? "" : ": " + error));
    return true;
}

// Writes the merged picture to Picture (skipped when Picture is empty) and the layers to Layers.
// Both go through QSaveFile, so neither target changes before its commit. When Written is given,
// it receives stamps of both files once the layered file is committed.
bool TImageIO::SaveDocument(TLayerStack& stack, const QString& Picture, const QString& Layers, TIENParams& params,
                            const TIENProgress& Progress, TDocumentStamps* Written) {
    fLastError.clear();
    QByteArray picture;
    // Encoding comes before any file is opened, so an encoding failure leaves both files
    // untouched.
    if (!Picture.isEmpty() && !EncodeMerged(stack, Picture, picture))
        return false;
    // The picture is made first, with the time it keeps: its size, that time and its hash go into
    // the layered file, so that an open can tell whether the picture beside it is this one.
    QSaveFile pictureFile(Picture);
    TFileStamp written;
    if (!Picture.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The stamp is computed from the bytes and a chosen time. setFileTime then gives the file
        // that same modification time, so a later stamp of the file can match the recorded one.
        written = TFileStamp::OfData(Picture, picture, now);
        errno = 0;
        if (!pictureFile.open(QIODevice::WriteOnly) || pictureFile.write(picture) != picture.size() ||
            !pictureFile.flush() || !pictureFile.setFileTime(now, QFileDevice::FileModificationTime)) {
            const QString why = WriteErrorText(pictureFile, errno);
            pictureFile.cancelWriting();
            return Fail(QStringLiteral("The picture could not be written: \"%1\". %2").arg(Picture, why));
        }
        params.IEN_Description = written.Record();
    }
    QSaveFile layers(Layers);
    if (!WriteIEN(stack, layers, false, params, Progress)) {
        // When writing the layers fails, the picture's pending write is cancelled as well, so
        // neither file changes.
        pictureFile.cancelWriting();
        return Fail(QStringLiteral("The layered file could not be written: ") + params.ErrorText);
    }
    // Both are complete. The layered file goes first: it is the document that stays editable, and it
    // holds the picture too, so whatever stops the save after it leaves the newest work editable.
    errno = 0;
    if (!layers.commit()) {
        const QString why = WriteErrorText(layers, errno);
        pictureFile.cancelWriting();
        // params.Aborted is set only on this path, where the layered file's commit failed.
        params.Aborted = true;
        return Fail(QStringLiteral("The layered file could not be written: \"%1\". %2").arg(Layers, why));
    }
    // An optional hook that runs after the layered file is replaced and before the picture is.
    if (BetweenReplacementsHook)
        BetweenReplacementsHook();
    errno = 0;
    // With no Picture, the picture counts as replaced.
    const bool pictureReplaced = Picture.isEmpty() || pictureFile.commit();
    const QString pictureWhy = pictureReplaced ? QString() : WriteErrorText(pictureFile, errno);
    if (Written) {
        Written->Layers = TFileStamp::Of(Layers);
        Written->Picture = pictureReplaced ? written : TFileStamp::Of(Picture); // the old one when it failed
    }
    // The layered file is already the new one here. Only the picture failed, and the message says
    // so.
    if (!pictureReplaced)
        return Fail(QStringLiteral("The picture could not be written: \"%1\". %2\nThe layered file \"%3\" holds "
                                   "the new version; the next save writes the picture again.")
                        .arg(Picture, pictureWhy, Layers));
    return true;
}

// Fills Params from a file's header and metadata without decoding the pixels. A type known from
// the content wins over the name; for example, a PNG named .jpg gets the PNG density and quality
// 0.
bool TImageIO::ReadParams(const QString& FileName) {
    QuietLibraries();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    // Only the first 1 MiB is read, and quality and density come from it alone.
    const QByteArray head = file.read(1 << 20);
    file.close();
    TIOFileType type = FileTypeOfName(FileName);
    if (const TIOFileType byContent = FileTypeOfContent(head); byContent != ioUnknown)
        type = byContent;
    TakeMetadata(Params, type == ioHEIC ? ReadHeifMetadata(FileName) : ReadMetadata(FileName));
    Params.JPEG_Quality = type == ioJPEG ? EstimateJpegQuality(head) : 0;
    // Reset so that formats other than JPEG and PNG end with 0 rather than a value from an earlier
    // file.
    Params.DpiX = Params.DpiY = 0;
    if (type == ioJPEG)
        ReadJfifDensity(head, Params.DpiX, Params.DpiY);
    else if (type == ioPNG)
        ReadPngDensity(head, Params.DpiX, Params.DpiY);
    Params.FileType = type;
    Params.FileName = FileName;
    return true;
}

namespace {
// A background alone is written as it is (its own resolution and format): nothing to flatten.
bool HasLayersToMerge(const TLayerStack& stack) {
    // Layer 0 is skipped and masks don't count, so a background with only masks returns false.
    for (int i = 1; i < stack.LayersCount(); ++i)
        if (!stack.Layers(i)->IsMask())
            return true;
    return false;
}
} // namespace

// Flattens stack into bitmap. An EVantrelError's text, or a generic message, becomes fLastError.
bool TImageIO::Merge(TLayerStack& stack, QImage& bitmap, bool FastOutput) {
    try {
        if (stack.LayersSaveMergedTo(bitmap, FastOutput))
            return true;
    } catch (const EVantrelError& e) {
        return Fail(e.Message()); // a canvas beyond the pixel budget says so
    }
    return Fail(QStringLiteral("The layers could not be merged."));
}

// PNG is streamed to the file; other types are encoded into memory and then written whole.
bool TImageIO::LayersSaveMergedTo(TLayerStack& stack, const QString& FileName, bool FastOutput) {
    if (FileTypeOfName(FileName) == ioPNG)
        return WriteMergedPng(stack, FileName, FastOutput);
    QByteArray data;
    return EncodeMerged(stack, FileName, data, FastOutput) && WriteWhole(FileName, data);
}

// Builds TMergeOptions from the stack's merge filter, FastOutput and StreamedPictures, then runs
// flatten. Its exceptions become fLastError and a false return.
bool TImageIO::FlattenStreamed(TLayerStack& stack, const QString& FileName, bool FastOutput,
                               const std::function<bool(const TMergeOptions&)>& flatten) {
    stack.Update();
    TMergeOptions options;
    options.MergeFilter = stack.LayersMergeFilter();
    options.FastOutput = FastOutput;
    options.StreamedPictures = StreamedPictures;
    try {
        return flatten(options);
    } catch (const EVantrelError& e) {
        return Fail(e.Message());
    } catch (const std::bad_alloc&) {
        return Fail(QStringLiteral("There is not enough memory to flatten the picture: ") + FileName);
    }
}

// Returns false with fLastError set on any failure.
bool TImageIO::WriteMergedPng(TLayerStack& stack, const QString& FileName, bool FastOutput) {
    // Written to the file as it is made: a PNG of a photo is about as large as its pixels, and is
    // never held whole. The resolution and the carried metadata come before the pixels.
    fLastError.clear();
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    errno = 0;
    bool written = true;
    const bool ok = FlattenStreamed(stack, FileName, FastOutput, [&](const TMergeOptions& options) {
        return FlattenToRows(
            stack, {QImage::Format_RGB888, QImage::Format_RGBA8888},
            [&](int width, int height, bool alpha, const std::function<const uchar*(int)>& row) {
                // A first pass (with alpha, not needed after all) is written over by the second.
                written = file.seek(0) && file.resize(0) &&
                          WritePngRows(file, width, height, alpha, 6, PngChunksAfterHeader(alpha, Params), row);
                return written;
            },
            options);
    });
    // commit runs only when flattening succeeded.
    if (!ok || !file.commit()) {
        const QString why = WriteErrorText(file, errno);
        file.cancelWriting();
        // An error already set by FlattenStreamed is kept as it is.
        if (!fLastError.isEmpty())
            return false;
        // A failed write, or a commit failure after a good flatten, gives the write error with its
        // reason. A flatten failure while writing succeeded gives the encoding message.
        if (!written || ok)
            return Fail(QStringLiteral("Could not write \"%1\". %2").arg(FileName, why));
        return Fail(QStringLiteral("The picture could not be encoded for %1").arg(FileName));
    }
    return true;
}

// Flattens stack into data for FileName's type. JPEG and PNG are always streamed. TIFF and BMP are
// streamed only when a layer other than the background and masks exists. Everything else is merged
// into one bitmap and passed to Encode.
bool TImageIO::EncodeMerged(TLayerStack& stack, const QString& FileName, QByteArray& data, bool FastOutput) {
    fLastError.clear();
    const TIOFileType type = FileTypeOfName(FileName);
    // For example, a TIFF with only a background is not streamed; it is merged and written by
    // Encode at its own format.
    const bool rows = (type == ioTIFF || type == ioBMP) && HasLayersToMerge(stack);
    if (type == ioJPEG || type == ioPNG || rows) {
        // Flattened straight into the file, band by band: no picture-sized copy. TIFF and BMP files
        // come out as the general writers make them of the whole picture.
        const bool streamed = FlattenStreamed(stack, FileName, FastOutput, [&](const TMergeOptions& options) {
            if (type == ioJPEG)
                return FlattenToJpeg(stack, Params.JPEG_Quality > 0 ? Params.JPEG_Quality : 80, data, options);
            if (type == ioPNG)
                return FlattenToPng(stack, 6, data, options);
            if (type == ioTIFF)
                return FlattenToRows(
                    stack, {QImage::Format_RGB888, QImage::Format_RGBA8888},
                    [&data](int width, int height, bool alpha, const std::function<const uchar*(int)>& row) {
                        return WriteTiffRows(width, height, alpha, row, data);
                    },
                    options);
            return FlattenToRows(
                stack, {QImage::Format_Invalid, QImage::Format_Invalid, true},
                [&data](int width, int height, bool, const std::function<const uchar*(int)>& row) {
                    return WriteBmpRows(width, height, row, data);
                },
                options);
        });
        // FlattenStreamed's own error is kept.
        if (!fLastError.isEmpty())
            return false;
        if (!streamed)
            return Fail(QStringLiteral("The picture could not be encoded for %1").arg(FileName));
        if (type == ioJPEG)
            SetJfifDensity(data, Params.DpiX, Params.DpiY);
        else if (type == ioPNG)
            SetPngDensity(data, Params.DpiX, Params.DpiY);
        // BMP gets neither density nor metadata on this path.
        if (type != ioBMP)
            data = WithMetadata(data, Params);
        return true;
    }
    // The whole-bitmap path cannot use undecoded streamed pictures, so it refuses whenever any are
    // listed.
    if (!StreamedPictures.isEmpty())
        return Fail(QStringLiteral("Layers with undecoded pictures cannot be flattened into %1").arg(FileName));
    QImage bitmap;
    if (!Merge(stack, bitmap, FastOutput))
        return false;
    // Transparent areas take the stack's background color.
    if (type == ioBMP) // written without alpha
        bitmap = OverBackground(std::move(bitmap), TColorToQColor(stack.BackgroundColor()).rgb());
    // Encode checks writability again, so a PSD or DNG name fails there, after merging.
    return Encode(bitmap, FileName, data);
}
