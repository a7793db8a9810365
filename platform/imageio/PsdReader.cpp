/*
 * Parses a Photoshop PSD or PSB file held whole in memory into a TPsdDocument: the header, the
 * colour mode data (the palette), the ICC profile from the image resources, optionally the layers,
 * and always the merged picture. Every read goes through TBE, which throws through Bad as soon as
 * a length leaves its bounds. Readers nested for the layer section, layer info and tagged blocks
 * narrow those bounds. One PixelBudget account is charged for the merged picture and then each
 * pixel layer, so a document is refused as a whole. Samples of 16 or 32 bits are reduced to 8 bits
 * one plane at a time, and Compose turns planes of any colour mode into ARGB pictures.
 */
#include "PsdReader.h"

#include "Colors.h"
#include "Errors.h"
#include "PixelBudget.h"

#include <QtEndian>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Every parse failure leaves through this exception, so ReadPsd returns no document for a file it
// rejects.
[[noreturn]] void Bad(const char* what) {
    throw EVantrelError(QStringLiteral("Invalid Photoshop file: ") + QString::fromLatin1(what));
}

// Big-endian reader bounded by its data.
class TBE {
public:
    // Holds a reference to data, which must outlive the reader. Reads are allowed up to end only,
    // so a nested reader cannot run into the next section.
    TBE(const QByteArray& data, qint64 begin, qint64 end) : fData(data), fPos(begin), fEnd(end) {}
    qint64 Pos() const { return fPos; }
    qint64 End() const { return fEnd; }
    qint64 Remaining() const { return fEnd - fPos; }
    // Returns a pointer into the data, not a copy, and advances past it. A negative n, or one
    // beyond the end, is rejected.
    const uchar* Take(qint64 n) {
        if (n < 0 || n > Remaining())
            Bad("a length runs past the end of the file");
        const uchar* p = reinterpret_cast<const uchar*>(fData.constData()) + fPos;
        fPos += n;
        return p;
    }
    void Skip(qint64 n) { Take(n); }
    // Accepts any position from 0 to the end, backwards included.
    void Seek(qint64 at) {
        if (at < 0 || at > fEnd)
            Bad("a length runs past the end of the file");
        fPos = at;
    }
    quint8 U8() { return *Take(1); }
    quint16 U16() { return qFromBigEndian<quint16>(Take(2)); }
    qint16 I16() { return qFromBigEndian<qint16>(Take(2)); }
    quint32 U32() { return qFromBigEndian<quint32>(Take(4)); }
    qint32 I32() { return qFromBigEndian<qint32>(Take(4)); }
    quint64 U64() { return qFromBigEndian<quint64>(Take(8)); }
    // A section length: 8 bytes in PSB where the format says so.
    qint64 Length(bool wide) {
        // The declared length is checked against what is left: 200 with 100 bytes remaining is
        // rejected.
        const quint64 v = wide ? U64() : U32();
        if (v > static_cast<quint64>(Remaining()))
            Bad("a section length runs past the end of the file");
        return static_cast<qint64>(v);
    }
    const QByteArray& Data() const { return fData; }

private:
    const QByteArray& fData;
    qint64 fPos;
    qint64 fEnd;
};

// out must already have the plane's expected size. The stream counts as good when it ends, or when
// it fills out exactly (Z_BUF_ERROR with no output space left), in which case any further data is
// dropped.
bool Inflate(const uchar* in, qint64 size, QByteArray& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return status == Z_STREAM_END || (status == Z_BUF_ERROR && z.avail_out == 0);
}

// PackBits of one row into exactly rowBytes bytes.
void UnpackRow(const uchar* in, qint64 inSize, uchar* out, qint64 rowBytes) {
    // PackBits: a header n from 0 to 127 copies the next n + 1 bytes, and n from -1 to -127
    // repeats the next byte 1 - n times (for example, FD 7F gives four 7F). -128 is skipped.
    // Output stops at rowBytes, and a short input leaves the rest of the row as it was.
    qint64 i = 0, o = 0;
    while (o < rowBytes && i < inSize) {
        const int n = static_cast<qint8>(in[i++]);
        if (n >= 0) {
            // A literal run is cut to both the room left in the row and the input left. i still
            // advances by the full n + 1, which ends the loop when the input is short.
            const qint64 count = std::min<qint64>(n + 1, std::min(rowBytes - o, inSize - i));
            std::memcpy(out + o, in + i, static_cast<size_t>(count));
            i += n + 1;
            o += count;
        } else if (n != -128) {
            if (i >= inSize)
                break;
            const qint64 count = std::min<qint64>(1 - n, rowBytes - o);
            std::memset(out + o, in[i++], static_cast<size_t>(count));
            o += count;
        }
    }
}

// One channel plane of width x height at depth bits; rows of rowBytes bytes.
QByteArray ReadPlane(TBE& r, int compression, int width, int height, int depth, bool psb, const quint32* rleCounts,
                     qint64 dataEnd) {
    // Bits are rounded up to whole bytes per row: width 10 at depth 1 gives (10 + 7) / 8 = 2
    // bytes.
    const qint64 rowBytes = (static_cast<qint64>(width) * depth + 7) / 8;
    const qint64 size = rowBytes * height;
    if (size > (qint64(1) << 31))
        Bad("a layer is too large");
    QByteArray plane(static_cast<qsizetype>(size), '\0');
    auto* out = reinterpret_cast<uchar*>(plane.data());
    switch (compression) {
    case 0:
        // Raw planes are copied. Take rejects a plane longer than the data left.
        std::memcpy(out, r.Take(size), static_cast<size_t>(size));
        break;
    case 1: {
        // Row byte counts come either from the merged picture's table, passed in, or from the
        // start of this layer channel: 2 bytes per row, or 4 in PSB.
        std::vector<quint32> counts(static_cast<size_t>(height));
        if (rleCounts) {
            std::copy(rleCounts, rleCounts + height, counts.begin());
        } else {
            for (int y = 0; y < height; ++y)
                counts[static_cast<size_t>(y)] = psb ? r.U32() : r.U16();
        }
        for (int y = 0; y < height; ++y) {
            const qint64 n = counts[static_cast<size_t>(y)];
            UnpackRow(r.Take(n), n, out + rowBytes * y, rowBytes);
        }
        break;
    }
    case 2:
    case 3: {
        // Everything up to dataEnd is taken as the zip stream of this plane.
        const qint64 n = dataEnd - r.Pos();
        if (!Inflate(r.Take(n), n, plane))
            Bad("a compressed channel does not decompress");
        // Compression 3 stores each sample as the difference from its left neighbour, and a
        // running sum per row restores it: 10, 5, 3 becomes 10, 15, 18. 16-bit samples are summed
        // big-endian, wrapping at 65536.
        if (compression == 3) {
            for (int y = 0; y < height; ++y) {
                uchar* row = out + rowBytes * y;
                if (depth == 16) {
                    for (qint64 x = 1; x < width; ++x) {
                        const quint16 v = qFromBigEndian<quint16>(row + 2 * x) + qFromBigEndian<quint16>(row + 2 * x - 2);
                        qToBigEndian(v, row + 2 * x);
                    }
                } else if (depth == 8) {
                    for (qint64 x = 1; x < width; ++x)
                        row[x] = static_cast<uchar>(row[x] + row[x - 1]);
                } else {
                    Bad("predicted compression of this depth is not supported");
                }
            }
        }
        break;
    }
    default:
        Bad("unknown channel compression");
    }
    return plane;
}

// The 8-bit value of sample x in a plane row.
inline int Sample(const uchar* row, int x, int depth) {
    // Depth 1 maps a set bit to 0 and a clear bit to 255. Depth 16 takes the high, first byte.
    // Depth 32 scales a float from 0..1, so 0.5 gives 128, clamped to 0..255.
    switch (depth) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255; // 1 is black
    case 16: return row[2 * x];
    case 32: {
        float f;
        const quint32 bits = qFromBigEndian<quint32>(row + 4 * x);
        std::memcpy(&f, &bits, 4);
        return std::clamp(static_cast<int>(f * 255 + 0.5f), 0, 255);
    }
    default: return row[x];
    }
}


// A plane of 16 or 32 bits a sample as 8 bits a sample, made as soon as the plane is read: a deep
// picture is never held whole, only one deep plane at a time.
QByteArray ReadPlaneEightBit(TBE& r, int compression, int width, int height, int depth, bool psb,
                             const quint32* rleCounts, qint64 end) {
    // Planes of 1 or 8 bits are returned as read. Deeper ones are reduced byte by byte into a
    // plane of width × height.
    QByteArray plane = ReadPlane(r, compression, width, height, depth, psb, rleCounts, end);
    if (depth != 16 && depth != 32)
        return plane;
    const qint64 rowBytes = static_cast<qint64>(width) * depth / 8;
    QByteArray eight(static_cast<qsizetype>(static_cast<qint64>(width) * height), Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uchar*>(plane.constData()) + rowBytes * y;
        auto* out = reinterpret_cast<uchar*>(eight.data()) + static_cast<qint64>(width) * y;
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<uchar>(Sample(in, x, depth));
    }
    return eight;
}

// Builds an ARGB picture from colour planes (by mode) and an optional alpha plane, of 8 bits a
// sample (1 in bitmap mode).
QImage Compose(const TPsdDocument& doc, int width, int height, const std::vector<const QByteArray*>& colour,
               const QByteArray* alpha, const QByteArray& palette) {
    // At least 1×1 even for an empty size, and transparent outside the rows written. Planes are 1
    // bit (bitmap mode) or 8 bits, because deeper planes were reduced when read.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
    if (image.isNull())
        Bad("the picture is too large");
    image.fill(Qt::transparent);
    const int depth = doc.Depth == 1 ? 1 : 8;
    const qint64 rowBytes = (static_cast<qint64>(width) * depth + 7) / 8;
    // A missing channel gives a null row, and each mode then uses a neutral default.
    auto plane = [&](size_t i, int y) {
        return i < colour.size() && colour[i] ? reinterpret_cast<const uchar*>(colour[i]->constData()) + rowBytes * y
                                              : nullptr;
    };
    for (int y = 0; y < height; ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* c0 = plane(0, y);
        const uchar* c1 = plane(1, y);
        const uchar* c2 = plane(2, y);
        const uchar* c3 = plane(3, y);
        const uchar* a = alpha ? reinterpret_cast<const uchar*>(alpha->constData()) + rowBytes * y : nullptr;
        for (int x = 0; x < width; ++x) {
            QRgb rgb = qRgb(0, 0, 0);
            switch (doc.Mode) {
            case 0:
            case 1:
            case 8: {
                const int v = c0 ? Sample(c0, x, depth) : 0;
                rgb = qRgb(v, v, v);
                break;
            }
            case 2: {
                // Indexed colour uses a 768-byte palette of 256 reds, then greens, then blues. A
                // shorter palette shows the index as grey.
                const int i = c0 ? c0[x] : 0;
                rgb = palette.size() >= 768 ? qRgb(static_cast<uchar>(palette[i]), static_cast<uchar>(palette[256 + i]),
                                                   static_cast<uchar>(palette[512 + i]))
                                            : qRgb(i, i, i);
                break;
            }
            case 4: {
                // Stored inverted: 255 is no ink.
                const int c = c0 ? Sample(c0, x, depth) : 255, m = c1 ? Sample(c1, x, depth) : 255;
                const int yy = c2 ? Sample(c2, x, depth) : 255, k = c3 ? Sample(c3, x, depth) : 255;
                // With 255 as no ink, each colour is scaled by black: c = 255 and k = 128 gives
                // red 128.
                rgb = qRgb(c * k / 255, m * k / 255, yy * k / 255);
                break;
            }
            case 9:
                // A missing lightness defaults to 0 and missing a and b to 128.
                rgb = LabToRgb(c0 ? Sample(c0, x, depth) : 0, c1 ? Sample(c1, x, depth) : 128,
                               c2 ? Sample(c2, x, depth) : 128);
                break;
            default:
                rgb = qRgb(c0 ? Sample(c0, x, depth) : 0, c1 ? Sample(c1, x, depth) : 0, c2 ? Sample(c2, x, depth) : 0);
                break;
            }
            // Bitmap-mode alpha is inverted back, since Sample maps a set bit to 0.
            const int alphaValue = a ? (depth == 1 ? 255 - Sample(a, x, 1) : Sample(a, x, depth)) : 255;
            out[x] = (rgb & 0x00FFFFFF) | (static_cast<QRgb>(alphaValue) << 24);
        }
    }
    return image;
}

// The merged picture of an RGB or grey document, each channel's rows decoded straight into the
// picture (one row buffer): no plane of the whole picture is held besides it.
QImage ReadMergedInterleaved(TBE& r, const TPsdDocument& doc, int compression, const std::vector<quint32>& counts,
                             int colourChannels, bool hasAlpha) {
    // Filled with opaque black so a document without alpha stays opaque. Each channel writes its 8
    // bits into its own byte: mask clears the byte and unit places the value there. For RGB
    // channel 0, unit is 1 << 16. For grey, unit 0x010101 turns 0x40 into 0x404040.
    QImage image(doc.Width, doc.Height, QImage::Format_ARGB32);
    if (image.isNull())
        Bad("the picture is too large");
    image.fill(qRgba(0, 0, 0, 255));
    // Reached only at depth 8 or more, so rows are whole bytes.
    const qint64 rowBytes = static_cast<qint64>(doc.Width) * doc.Depth / 8;
    std::vector<uchar> buffer(static_cast<size_t>(rowBytes));
    // Channel by channel as the file holds them; grey fills red, green and blue from one channel.
    const int channels = colourChannels + (hasAlpha ? 1 : 0);
    for (int c = 0; c < channels; ++c) {
        const bool alpha = c == colourChannels;
        const QRgb mask = alpha ? 0xFF000000u : doc.Mode == 3 ? 0xFFu << (16 - 8 * c) : 0x00FFFFFFu;
        const QRgb unit = alpha ? 0x01000000u : doc.Mode == 3 ? 1u << (16 - 8 * c) : 0x00010101u;
        for (int y = 0; y < doc.Height; ++y) {
            const uchar* row = nullptr;
            if (compression == 1) {
                // The count table holds every channel's rows one after another, so channel c
                // starts at c × Height.
                const qint64 n = counts[static_cast<size_t>(c) * doc.Height + y];
                std::fill(buffer.begin(), buffer.end(), uchar(0)); // a short row ends in zeros
                UnpackRow(r.Take(n), n, buffer.data(), rowBytes);
                row = buffer.data();
            } else {
                row = r.Take(rowBytes);
            }
            QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < doc.Width; ++x)
                out[x] = (out[x] & ~mask) | static_cast<QRgb>(Sample(row, x, doc.Depth)) * unit;
        }
    }
    return image;
}

// The number of colour channels in a mode: three for modes 3 and 9, four for mode 4, and one for
// the grey, bitmap, indexed and duotone modes.
int ColourChannels(int mode) {
    switch (mode) {
    case 3:
    case 9: return 3;
    case 4: return 4;
    default: return 1;
    }
}

// Id -1 is alpha, 0 to 3 are colour, and -2 or lower are masks. Length counts the 2-byte
// compression code as well.
struct TChannelInfo {
    int Id;
    qint64 Length;
};

struct TRecord {
    TPsdLayer Layer;
    std::vector<TChannelInfo> Channels;
    // Taken from the lsct tagged block.
    int Divider = 0; // 0 a layer, 1/2 a group folder, 3 a group end
};

// The layer-info structure: count, records and channel data, within [r.Pos(), end).
void ReadLayerInfo(TBE& r, qint64 end, TPsdDocument& doc, const QByteArray& palette, bool& mergedAlpha,
                   PixelBudget::TAccount& account) {
    // A negative layer count marks the merged picture's first extra channel as alpha.
    const int rawCount = r.I16();
    mergedAlpha = rawCount < 0;
    const int count = std::abs(rawCount);
    std::vector<TRecord> records;
    for (int i = 0; i < count; ++i) {
        TRecord rec;
        const int top = r.I32(), left = r.I32(), bottom = r.I32(), right = r.I32();
        // The width and height are computed in 64 bits so that opposite extreme coordinates cannot
        // overflow before the budget check.
        if (bottom < top || right < left ||
            !PixelBudget::PictureFits(static_cast<qint64>(right) - left, static_cast<qint64>(bottom) - top))
            Bad("a layer has an impossible rectangle");
        rec.Layer.Rect = QRect(left, top, right - left, bottom - top);
        const int channels = r.U16();
        if (channels > 56)
            Bad("a layer has too many channels");
        for (int c = 0; c < channels; ++c) {
            const int id = r.I16();
            const qint64 length = doc.IsPsb ? static_cast<qint64>(r.U64()) : r.U32();
            rec.Channels.push_back({id, length});
        }
        if (std::memcmp(r.Take(4), "8BIM", 4) != 0)
            Bad("a layer record has no blend signature");
        r.Skip(4); // blend mode
        rec.Layer.Opacity = r.U8();
        r.U8(); // clipping
        const int flags = r.U8();
        rec.Layer.Visible = !(flags & 0x02);
        r.U8(); // filler
        // extraEnd is where the next record begins, whatever the tagged blocks inside contain.
        const qint64 extra = r.Length(false);
        const qint64 extraEnd = r.Pos() + extra;
        r.Skip(r.Length(false)); // layer mask data
        r.Skip(r.Length(false)); // blending ranges
        const int nameLength = r.U8();
        rec.Layer.Name = QString::fromUtf8(reinterpret_cast<const char*>(r.Take(nameLength)), nameLength);
        // The Pascal name, its length byte included, is padded to a multiple of 4: a name of 5
        // bytes takes 6 and gets 2 bytes of padding.
        r.Skip((4 - (nameLength + 1) % 4) % 4);
        // Tagged blocks: the Unicode name and the group divider.
        while (r.Pos() + 12 <= extraEnd) {
            const uchar* sig = r.Take(4);
            if (std::memcmp(sig, "8BIM", 4) != 0 && std::memcmp(sig, "8B64", 4) != 0)
                break;
            const QByteArray key(reinterpret_cast<const char*>(r.Take(4)), 4);
            // In PSB these keys have 8-byte lengths, and all others have 4-byte lengths.
            const bool wide = doc.IsPsb && (key == "LMsk" || key == "Lr16" || key == "Lr32" || key == "Layr" ||
                                            key == "Mt16" || key == "Mt32" || key == "Mtrn" || key == "Alph" ||
                                            key == "FMsk" || key == "lnk2" || key == "FEid" || key == "FXid" ||
                                            key == "PxSD");
            const qint64 length = wide ? static_cast<qint64>(r.U64()) : r.U32();
            if (length < 0 || r.Pos() + length > extraEnd)
                break;
            const qint64 next = r.Pos() + length;
            if (key == "luni" && length >= 4) {
                const quint32 n = r.U32();
                // The count of UTF-16 units must fit the block. Otherwise the Pascal name stays.
                if (n <= (length - 4) / 2) {
                    QString name;
                    for (quint32 k = 0; k < n; ++k)
                        name += QChar(r.U16());
                    rec.Layer.Name = name;
                }
            } else if (key == "lsct" && length >= 4) {
                rec.Divider = static_cast<int>(r.U32());
            }
            r.Seek(next);
        }
        r.Seek(extraEnd);
        records.push_back(std::move(rec));
    }
    // Channel image data, record by record.
    std::vector<TPsdLayer> layers;
    std::vector<size_t> groupStarts;
    for (TRecord& rec : records) {
        std::vector<QByteArray> planes(rec.Channels.size());
        const QRect& rect = rec.Layer.Rect;
        // Only a layer that holds pixel data gets a picture, counted against the document's budget.
        bool hasData = false;
        // A channel holds pixels when it has more than its compression code and is alpha or
        // colour.
        for (const auto& channel : rec.Channels)
            hasData = hasData || (channel.Length >= 2 && channel.Id > -2 && channel.Id < 4);
        hasData = hasData && !rect.isEmpty() && rec.Divider == 0;
        if (hasData) {
            const qint64 bytes = static_cast<qint64>(rect.width()) * rect.height() * std::max(1, doc.Depth / 8);
            // A rough byte estimate for all channels at the document's sample size, refused above
            // four times the picture budget before anything is decoded.
            if (bytes * static_cast<qint64>(rec.Channels.size()) > 4 * PixelBudget::cPicturePixels)
                Bad("a layer is too large");
            // Charged against the same account as the merged picture, so many layers that each fit
            // can still be refused together.
            account.Take(rect.width(), rect.height());
        }
        for (size_t c = 0; c < rec.Channels.size(); ++c) {
            const qint64 start = r.Pos();
            const qint64 length = rec.Channels[c].Length;
            // An empty channel is skipped. One of 1 byte, or one running past the layer info, is
            // rejected.
            if (length < 2 || length > end - start) {
                if (length == 0)
                    continue;
                Bad("a channel runs past the end of the layer section");
            }
            const int compression = r.U16();
            int w = rect.width(), h = rect.height();
            // Masks are passed over after their compression code.
            if (rec.Channels[c].Id <= -2) {
                r.Seek(start + length); // masks are not used
                continue;
            }
            if (w > 0 && h > 0 && rec.Divider == 0)
                planes[c] = ReadPlaneEightBit(r, compression, w, h, doc.Depth, doc.IsPsb, nullptr, start + length);
            // Always resynchronises on the declared length, however many bytes the decoder
            // consumed.
            r.Seek(start + length);
        }
        // The records put a group's end marker before its layers and its folder record after them.
        // The stack of start indices lets nested groups match.
        if (rec.Divider == 3) {
            groupStarts.push_back(layers.size());
            continue;
        }
        if (rec.Divider == 1 || rec.Divider == 2) {
            // A group folder: its visibility applies to the layers inside it.
            const size_t from = groupStarts.empty() ? 0 : groupStarts.back();
            // A folder with no open group applies to every layer read so far.
            if (!groupStarts.empty())
                groupStarts.pop_back();
            if (!rec.Layer.Visible)
                for (size_t i = from; i < layers.size(); ++i)
                    layers[i].Visible = false;
            continue;
        }
        if (!hasData) {
            // A pixel layer that holds nothing yet: kept, as one transparent pixel.
            rec.Layer.Pixels = QImage(1, 1, QImage::Format_ARGB32);
            rec.Layer.Pixels.fill(Qt::transparent);
            rec.Layer.Rect.setSize(QSize(1, 1));
            layers.push_back(std::move(rec.Layer));
            continue;
        }
        // Planes are assigned by channel id rather than record order: -1 is alpha, and 0 to 3 are
        // colour slots.
        std::vector<const QByteArray*> colour(4, nullptr);
        const QByteArray* alpha = nullptr;
        for (size_t c = 0; c < rec.Channels.size(); ++c) {
            const int id = rec.Channels[c].Id;
            if (planes[c].isEmpty())
                continue;
            if (id == -1)
                alpha = &planes[c];
            else if (id >= 0 && id < 4)
                colour[static_cast<size_t>(id)] = &planes[c];
        }
        rec.Layer.Pixels = Compose(doc, rect.width(), rect.height(), colour, alpha, palette);
        layers.push_back(std::move(rec.Layer));
    }
    // Appended, so layers from a tagged block add to any already read.
    for (TPsdLayer& l : layers)
        doc.Layers.push_back(std::move(l));
}

} // namespace

// The signature is followed by a big-endian version: 1 for PSD, 2 for PSB.
bool IsPsd(const QByteArray& head) {
    return head.size() >= 6 && head.startsWith("8BPS") && (head[5] == 1 || head[5] == 2) && head[4] == 0;
}

TPsdDocument ReadPsd(const QByteArray& data, bool loadLayers) {
    TPsdDocument doc;
    TBE r(data, 0, data.size());
    if (!IsPsd(data.left(6)))
        Bad("no PSD signature");
    // The header is signature 4, version 2, reserved 6, channels 2, height 4, width 4, depth 2,
    // mode 2.
    r.Skip(4);
    doc.IsPsb = r.U16() == 2;
    r.Skip(6);
    const int channels = r.U16();
    doc.Height = static_cast<int>(r.U32());
    doc.Width = static_cast<int>(r.U32());
    doc.Depth = r.U16();
    doc.Mode = r.U16();
    const int maxSide = doc.IsPsb ? 300000 : 30000;
    if (channels < 1 || channels > 56 || doc.Width < 1 || doc.Height < 1 || doc.Width > maxSide ||
        doc.Height > maxSide)
        Bad("impossible size or channel count in the header");
    // The merged picture and every layer together: one document's pixel budget.
    PixelBudget::TAccount account;
    // The merged picture is charged first, and layers then share what is left.
    account.Take(doc.Width, doc.Height);
    if (doc.Depth != 1 && doc.Depth != 8 && doc.Depth != 16 && doc.Depth != 32)
        Bad("unsupported bit depth");
    // Depth 1 is allowed only in mode 0 and mode 0 only at depth 1. Indexed mode must be 8 bits.
    if ((doc.Mode == 0) != (doc.Depth == 1) || (doc.Mode == 2 && doc.Depth != 8))
        Bad("the bit depth does not suit the color mode");
    if (doc.Mode != 0 && doc.Mode != 1 && doc.Mode != 2 && doc.Mode != 3 && doc.Mode != 4 && doc.Mode != 8 &&
        doc.Mode != 9)
        Bad("unsupported color mode");

    const qint64 modeLength = r.Length(false);
    const QByteArray palette = QByteArray(reinterpret_cast<const char*>(r.Take(modeLength)), modeLength);

    const qint64 resourcesLength = r.Length(false);
    const qint64 resourcesEnd = r.Pos() + resourcesLength;
    // Each resource is 8BIM, a 2-byte id, a Pascal name padded to an even total (length 0 skips 1
    // byte), a 4-byte length, and data padded to even. Resource 1039 holds the ICC profile. A
    // malformed entry ends the scan at resourcesEnd.
    while (r.Pos() + 12 <= resourcesEnd) {
        if (std::memcmp(r.Take(4), "8BIM", 4) != 0)
            break;
        const int id = r.U16();
        const int nameLength = r.U8();
        r.Skip(nameLength + ((nameLength + 1) % 2));
        const qint64 length = r.U32();
        if (length > resourcesEnd - r.Pos())
            break;
        if (id == 1039)
            doc.IccProfile = QByteArray(reinterpret_cast<const char*>(r.Take(length)), length);
        else
            r.Skip(length);
        if (length % 2 && r.Pos() < resourcesEnd)
            r.Skip(1);
    }
    r.Seek(resourcesEnd);

    // This length is 8 bytes in PSB. The section is skipped as a whole when layers are not wanted.
    const qint64 layerSectionLength = r.Length(doc.IsPsb);
    const qint64 layerSectionEnd = r.Pos() + layerSectionLength;
    bool mergedAlpha = false;
    if (loadLayers && layerSectionLength > 0) {
        TBE section(data, r.Pos(), layerSectionEnd);
        const qint64 infoLength = section.Length(doc.IsPsb);
        const qint64 infoEnd = section.Pos() + infoLength;
        if (infoLength > 0) {
            TBE info(data, section.Pos(), infoEnd);
            ReadLayerInfo(info, infoEnd, doc, palette, mergedAlpha, account);
        }
        section.Seek(infoEnd);
        if (section.Remaining() >= 4)
            section.Skip(section.Length(false)); // global layer mask
        // Tagged blocks: 16- and 32-bit documents keep their layers here.
        while (doc.Layers.empty() && section.Remaining() >= 12) {
            const uchar* sig = section.Take(4);
            if (std::memcmp(sig, "8BIM", 4) != 0 && std::memcmp(sig, "8B64", 4) != 0)
                break;
            const QByteArray key(reinterpret_cast<const char*>(section.Take(4)), 4);
            const bool wide = doc.IsPsb && (key == "Lr16" || key == "Lr32" || key == "Layr" || key == "LMsk");
            const qint64 length = section.Length(wide);
            const qint64 next = section.Pos() + length + (length % 4 ? 4 - length % 4 : 0);
            if (key == "Lr16" || key == "Lr32" || key == "Layr") {
                TBE block(data, section.Pos(), section.Pos() + length);
                ReadLayerInfo(block, block.End(), doc, palette, mergedAlpha, account);
            }
            if (next > section.End())
                break;
            section.Seek(next);
        }
    }
    // The merged picture always starts right after the layer section, whether layers were read or
    // not.
    r.Seek(layerSectionEnd);

    // The merged picture: all channels, planar, after one compression code.
    const int compression = r.U16();
    // At most the colour channels plus one possible alpha are decoded. Any further channels are
    // ignored, though the count table still covers them.
    const int used = std::min(channels, ColourChannels(doc.Mode) + 1);
    std::vector<quint32> counts;
    // One row count for each row of each channel in the file, read up front and bounded by the
    // data left.
    if (compression == 1) {
        const qint64 rows = static_cast<qint64>(doc.Height) * channels;
        if (rows * (doc.IsPsb ? 4 : 2) > r.Remaining())
            Bad("the merged picture runs past the end of the file");
        counts.resize(static_cast<size_t>(rows));
        for (auto& c : counts)
            c = doc.IsPsb ? r.U32() : r.U16();
    }
    // The extra channel counts as alpha when the layer count was negative, or always in modes 3
    // and 1.
    const bool hasAlpha = used > ColourChannels(doc.Mode) && (mergedAlpha || doc.Mode == 3 || doc.Mode == 1);
    // RGB or grey at 8 bits or more, raw or PackBits, is decoded straight into the picture without
    // whole planes.
    if ((doc.Mode == 3 || doc.Mode == 1) && doc.Depth >= 8 && (compression == 0 || compression == 1) &&
        used >= ColourChannels(doc.Mode)) {
        doc.Composite = ReadMergedInterleaved(r, doc, compression, counts, ColourChannels(doc.Mode), hasAlpha);
        return doc;
    }
    std::vector<QByteArray> planes;
    for (int c = 0; c < used; ++c) {
        // Each used channel gets its slice of the count table. A zip stream runs to the end of the
        // file.
        const quint32* rowCounts = compression == 1 ? counts.data() + static_cast<size_t>(c) * doc.Height : nullptr;
        planes.push_back(
            ReadPlaneEightBit(r, compression, doc.Width, doc.Height, doc.Depth, doc.IsPsb, rowCounts, r.End()));
    }
    std::vector<const QByteArray*> colour;
    for (int c = 0; c < std::min(used, ColourChannels(doc.Mode)); ++c)
        colour.push_back(&planes[static_cast<size_t>(c)]);
    // With alpha, the last decoded plane is the alpha plane.
    doc.Composite = Compose(doc, doc.Width, doc.Height, colour, hasAlpha ? &planes.back() : nullptr, palette);
    return doc;
}
