#include "LayerCodecs.h"

#include "Inflate.h"
#include "JpegErrors.h"
#include "LargeImage.h"
#include "PixelBudget.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSysInfo>
#include <QtEndian>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

QByteArray EncodeJpeg(const QImage& source, int quality) {
    const bool grey = source.format() == QImage::Format_Grayscale8;
    const QImage image = grey ? source : source.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    if (!handle)
        return {};
    const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
    // Encode straight into the result: only the pages the JPEG fills are ever touched.
    QByteArray data(static_cast<qsizetype>(tjBufSize(image.width(), image.height(), subsampling)), Qt::Uninitialized);
    unsigned char* out = reinterpret_cast<unsigned char*>(data.data());
    unsigned long size = static_cast<unsigned long>(data.size());
    const int result = tjCompress2(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                                   image.height(), grey ? TJPF_GRAY : TJPF_BGRX, &out, &size, subsampling, quality,
                                   TJFLAG_NOREALLOC);
    tjDestroy(handle);
    if (result != 0)
        return {};
    data.truncate(static_cast<qsizetype>(size));
    return data;
}

int JpegScanCount(const char* data, qsizetype size, int limit) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    int scans = 0;
    qsizetype i = 2; // after the start of the picture
    while (i + 1 < size) {
        if (p[i] != 0xFF) {
            // Entropy-coded data, up to the next marker byte.
            const void* next = std::memchr(p + i, 0xFF, static_cast<size_t>(size - i));
            if (!next)
                break;
            i = static_cast<const unsigned char*>(next) - p;
            continue;
        }
        const unsigned char marker = p[i + 1];
        if (marker == 0xFF) {
            ++i; // fill byte
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2; // a stuffed byte or a restart marker: no length follows
            continue;
        }
        if (marker == 0xD9 || i + 3 >= size)
            break; // the end of the picture
        if (marker == 0xDA && ++scans > limit)
            break;
        i += 2 + ((static_cast<qsizetype>(p[i + 2]) << 8) | p[i + 3]);
    }
    return scans;
}

struct TJpegRows::TState {
    QByteArray Data;
    jpeg_decompress_struct Info{};
    TJpegErrorJump Fault{};
    bool Made = false;
};

namespace {
// The libjpeg parts, apart so that nothing they use changes after setjmp.
bool StartJpegRows(jpeg_decompress_struct& info, TJpegErrorJump& fault, const QByteArray& data) {
    if (setjmp(fault.Jump))
        return false;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    // What the whole decoder gives: grey stays grey, colour comes as 32-bit RGB (its defaults: the
    // accurate transform and smooth upsampling).
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        return false;
    return jpeg_start_decompress(&info) == TRUE;
}

bool ReadJpegRow(jpeg_decompress_struct& info, TJpegErrorJump& fault, uchar* into) {
    if (setjmp(fault.Jump))
        return false;
    JSAMPROW row = into;
    return jpeg_read_scanlines(&info, &row, 1) == 1;
}
} // namespace

TJpegRows::TJpegRows(const QByteArray& data) : fState(new TState) {
    TState& s = *fState;
    s.Data = data;
    if (JpegScanCount(data.constData(), data.size()) > cMaxJpegScans)
        return;
    s.Info.err = JpegErrorsAsJump(s.Fault);
    jpeg_create_decompress(&s.Info);
    s.Made = true;
    if (!StartJpegRows(s.Info, s.Fault, s.Data))
        return;
    const auto width = s.Info.output_width, height = s.Info.output_height;
    if (width == 0 || height == 0 || !PixelBudget::PictureFits(width, height))
        return;
    fSize = QSize(static_cast<int>(width), static_cast<int>(height));
    fFormat = s.Info.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    fValid = true;
}

TJpegRows::~TJpegRows() {
    if (fState->Made)
        jpeg_destroy_decompress(&fState->Info);
    delete fState;
}

bool TJpegRows::ReadRow(uchar* into) {
    if (!fValid || fState->Info.output_scanline >= fState->Info.output_height ||
        !ReadJpegRow(fState->Info, fState->Fault, into)) {
        fValid = false;
        return false;
    }
    return true;
}

std::unique_ptr<TPictureRows> StoredPictureRows(const QByteArray& data, int storageCode) {
    if (storageCode == 3)
        return std::make_unique<TJpegRows>(data);
    if (storageCode == 8)
        return std::make_unique<TPngRows>(data);
    return nullptr;
}

QImage DecodeJpeg(const QByteArray& data) {
    if (JpegScanCount(data.constData(), data.size()) > cMaxJpegScans)
        return {};
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return {};
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    QImage image;
    if (tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colourspace) == 0 &&
        width > 0 && height > 0 && PixelBudget::PictureFits(width, height)) {
        const bool grey = colourspace == TJCS_GRAY;
        // A photo-sized buffer in huge pages: far fewer page faults while the decoder fills it.
        image = NewLargeImage(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (image.isNull() ||
            tjDecompress2(handle, bytes, static_cast<unsigned long>(data.size()), image.bits(), width,
                          static_cast<int>(image.bytesPerLine()), height, grey ? TJPF_GRAY : TJPF_BGRX, 0) != 0)
            image = QImage();
    }
    tjDestroy(handle);
    return image;
}

namespace {
// Where libpng's output goes: appended to Data, or written to Device as it is made (a device that
// fails to take it stops the encoder).
struct TPngSink {
    QByteArray* Data = nullptr;
    QIODevice* Device = nullptr;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
    const auto size = static_cast<qint64>(length);
    if (!sink->Device)
        sink->Data->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    else if (sink->Device->write(reinterpret_cast<const char*>(data), size) != size)
        png_error(png, "the file could not be written");
}
void PngFlush(png_structp) {}
void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWriteWarning(png_structp, png_const_charp) {}
} // namespace

namespace {
// The libpng part, apart so that nothing it uses changes after setjmp. afterHeader: whole chunks
// written right after the header chunk.
bool WritePng(int width, int height, int colourType, int depth, int level, bool invertMono,
              const std::function<const uchar*(int y)>& row, TPngSink sink, const QByteArray& afterHeader = {}) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!afterHeader.isEmpty())
        PngWrite(png, reinterpret_cast<png_bytep>(const_cast<char*>(afterHeader.constData())),
                 static_cast<png_size_t>(afterHeader.size()));
    if (invertMono)
        png_set_invert_mono(png); // index 0 is white here; PNG grey 0 is black
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

namespace {
// A PNG's dots a metre (its pHYs chunk), when it gives both, within what a picture may claim.
void SetPngResolution(QImage& image, quint32 dpmX, quint32 dpmY) {
    if (dpmX == 0 || dpmY == 0)
        return;
    image.setDotsPerMeterX(static_cast<int>(std::min<quint32>(dpmX, 1000000)));
    image.setDotsPerMeterY(static_cast<int>(std::min<quint32>(dpmY, 1000000)));
}
} // namespace

namespace {
// The file is read as libpng asks for it, so a large PNG is never held whole besides its pixels.
struct TPngSource {
    QIODevice* Device;
    QString* Messages;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (src->Device->read(reinterpret_cast<char*>(out), static_cast<qint64>(length)) != static_cast<qint64>(length))
        png_error(png, "the picture is cut short");
}

// libpng's messages go into the error text, never to the terminal.
void PngMessage(png_structp png, png_const_charp message) {
    if (QString* messages = static_cast<QString*>(png_get_error_ptr(png)); messages && messages->isEmpty())
        *messages = QString::fromUtf8(message);
}
void PngError(png_structp png, png_const_charp message) {
    PngMessage(png, message);
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The libpng parts, apart so that nothing they use changes after setjmp, and with no object that
// has a destructor: an error jumps straight out of them.
bool ReadPngInfo(png_structp png, png_infop info, TPngSource* source, bool* alpha) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, PngRead);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    *alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png); // palette and low-depth grey to 8 bits, transparency to alpha
    png_set_strip_16(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!*alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool ReadPng(png_structp png, png_infop info, TPngSource* source, QImage* image, QString* error) {
    bool alpha = false;
    if (!ReadPngInfo(png, info, source, &alpha))
        return false;
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!PixelBudget::PictureFits(width, height)) {
        *error = QStringLiteral("the picture is too large: %1 x %2 pixels").arg(width).arg(height);
        return false;
    }
    *image = NewLargeImage(static_cast<int>(width), static_cast<int>(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image->isNull())
        return false;
    png_uint_32 dpmX = 0, dpmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &dpmX, &dpmY, &unit) && unit == PNG_RESOLUTION_METER)
        SetPngResolution(*image, dpmX, dpmY);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image->scanLine(static_cast<int>(y));
    return ReadPngRows(png, rows.data());
}
} // namespace

namespace {
bool ReadPngRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}
} // namespace

namespace {
// The PNGs the editor stores itself (8-bit RGB or RGBA, not interlaced, no transparent colour) read
// with our own inflater (see Inflate.h: zlib's is slow on long runs, such as a grid's transparent
// rows). Any other PNG is left to libpng (Start is false), and so is the verdict on a damaged one.
class TFastPngRows {
public:
    bool Start(const QByteArray& data) {
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        const qsizetype size = data.size();
        if (size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0)
            return false;
        // The chunk at pos, its data's length in length; null when it does not fit in the file.
        auto chunkAt = [&](qsizetype pos, quint32* length) -> const uchar* {
            if (size - pos < 12)
                return nullptr;
            *length = qFromBigEndian<quint32>(bytes + pos);
            if (*length > 0x7FFFFFFFu || static_cast<qsizetype>(*length) > size - pos - 12)
                return nullptr;
            return bytes + pos;
        };
        std::vector<std::pair<const uchar*, quint32>> pixels; // the IDAT chunks' data
        std::size_t packed = 0;
        bool header = false;
        for (qsizetype pos = 8;;) {
            quint32 length = 0;
            const uchar* chunk = chunkAt(pos, &length);
            if (!chunk)
                return false;
            const uchar* body = chunk + 8;
            const bool intact = crc32(0, chunk + 4, length + 4) == qFromBigEndian<quint32>(chunk + 8 + length);
            if (!intact && !(chunk[4] & 0x20))
                return false; // a damaged critical chunk (an ancillary one is passed over, as libpng does)
            pos += 12 + static_cast<qsizetype>(length);
            if (!header) {
                if (std::memcmp(chunk + 4, "IHDR", 4) != 0 || length != 13)
                    return false;
                const quint32 w = qFromBigEndian<quint32>(body), h = qFromBigEndian<quint32>(body + 4);
                const int depth = body[8], colour = body[9];
                if (w == 0 || h == 0 || w > static_cast<quint32>(PixelBudget::cMaxSide) ||
                    h > static_cast<quint32>(PixelBudget::cMaxSide) || depth != 8 || (colour != 2 && colour != 6) ||
                    body[10] != 0 || body[11] != 0 || body[12] != 0)
                    return false;
                Width = static_cast<int>(w);
                Height = static_cast<int>(h);
                Alpha = colour == 6;
                header = true;
            } else if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
                pixels.emplace_back(body, length);
                packed += length;
                // The pixels run to the first chunk that is not IDAT.
                quint32 next = 0;
                const uchar* after = chunkAt(pos, &next);
                if (!after || std::memcmp(after + 4, "IDAT", 4) != 0)
                    break;
            } else if (std::memcmp(chunk + 4, "tRNS", 4) == 0 ||
                       std::memcmp(chunk + 4, "IEND", 4) == 0 || !(chunk[4] & 0x20)) {
                return false; // a transparent colour, no pixels, or a critical chunk of its own
            } else if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9 && intact && body[8] == 1 && DpmX == 0) {
                DpmX = qFromBigEndian<quint32>(body);
                DpmY = qFromBigEndian<quint32>(body + 4);
            }
        }
        const std::size_t bpp = Alpha ? 4 : 3;
        // Our inflater gains on long runs (many long matches: a stream a small part of the pixels'
        // size); on a noisy picture, mostly literals, zlib's is quicker.
        if (packed > (static_cast<std::size_t>(Width) * bpp + 1) * static_cast<std::size_t>(Height) / 8)
            return false;
        std::vector<std::uint8_t> stream;
        stream.reserve(packed);
        for (const auto& [at, n] : pixels)
            stream.insert(stream.end(), at, at + n);
        fRow.assign(static_cast<std::size_t>(Width) * bpp + 1, 0);
        fPrior.assign(fRow.size(), 0);
        fInflater = std::make_unique<TInflater>(std::move(stream));
        fInflater->SetChecked(false); // rows alone never reach the stream's checksum (as with libpng)
        fLeft = Height;
        return true;
    }

    // Whether the stream ends after the last row with its checksum right (the whole decoder asks).
    void SetChecked() { fInflater->SetChecked(true); }
    bool Finish() { return fLeft == 0 && fInflater->Finish(); }
    bool Started() const { return fLeft != Height; }

    // The next row as 32-bit pixels, BGRA (or BGR with opaque alpha), as libpng gives them here.
    bool ReadRow(uchar* into) {
        if (fLeft <= 0 || !fInflater->Read(fRow.data(), fRow.size()))
            return false;
        --fLeft;
        uchar* cur = fRow.data() + 1;
        const uchar* prior = fPrior.data() + 1;
        const size_t n = fRow.size() - 1;
        const size_t bpp = Alpha ? 4 : 3;
        switch (fRow[0]) {
        case 0: break;
        case 1:
            for (size_t i = bpp; i < n; ++i)
                cur[i] = static_cast<uchar>(cur[i] + cur[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i)
                cur[i] = static_cast<uchar>(cur[i] + prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i)
                cur[i] = static_cast<uchar>(cur[i] + ((i >= bpp ? cur[i - bpp] : 0) + prior[i]) / 2);
            break;
        case 4:
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= bpp ? cur[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                cur[i] = static_cast<uchar>(cur[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
            break;
        default: return false; // libpng refuses an unknown filter too
        }
        auto* out = reinterpret_cast<quint32*>(into);
        if (Alpha) {
            int x = 0;
#ifdef __SSE2__
            // Four pixels a step: red and blue change places; with Premultiplied, a step all opaque or
            // all transparent (most of a grid or a stamp) needs no more, others are worked out one by one.
            const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)),
                          redBlue = _mm_set1_epi32(0x00FF00FF), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)),
                          zero = _mm_setzero_si128();
            for (; x + 4 <= Width; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + 4 * x));
                const __m128i rb = _mm_and_si128(v, redBlue);
                __m128i bgra = _mm_or_si128(_mm_and_si128(v, greenAlpha),
                                            _mm_or_si128(_mm_srli_epi32(rb, 16), _mm_slli_epi32(rb, 16)));
                if (Premultiplied) {
                    const __m128i a = _mm_and_si128(v, alpha);
                    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF)
                        bgra = zero;
                    else if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) != 0xFFFF) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bgra);
                        for (int k = x; k < x + 4; ++k)
                            out[k] = qPremultiply(out[k]);
                        continue;
                    }
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bgra);
            }
#endif
            for (; x < Width; ++x) {
                quint32 v;
                std::memcpy(&v, cur + 4 * x, 4); // R G B A in memory
                const quint32 bgra = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
                out[x] = Premultiplied ? qPremultiply(bgra) : bgra;
            }
        } else {
            for (int x = 0; x < Width; ++x) {
                const uchar* p = cur + 3 * x;
                out[x] = 0xFF000000u | (static_cast<quint32>(p[0]) << 16) | (static_cast<quint32>(p[1]) << 8) | p[2];
            }
        }
        fRow.swap(fPrior);
        return true;
    }

    int Width = 0, Height = 0;
    bool Alpha = false;
    bool Premultiplied = false; // rows with alpha given premultiplied
    quint32 DpmX = 0, DpmY = 0;

private:
    std::unique_ptr<TInflater> fInflater;
    std::vector<uchar> fRow, fPrior; // a row's filter byte and pixels, and the row before unfiltered
    int fLeft = 0;
};
} // namespace

struct TPngRows::TState {
    QByteArray Data;
    std::optional<TFastPngRows> Fast;
    QBuffer Buffer;
    QString Messages;
    TPngSource Source{&Buffer, &Messages};
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    int Left = 0; // rows not read yet
};

TPngRows::TPngRows(const QByteArray& data) : fState(new TState) {
    TState& s = *fState;
    s.Data = data;
    if (s.Fast.emplace(); s.Fast->Start(s.Data)) {
        if (!PixelBudget::PictureFits(s.Fast->Width, s.Fast->Height))
            return;
        fSize = QSize(s.Fast->Width, s.Fast->Height);
        fFormat = s.Fast->Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        fValid = true;
        return;
    }
    s.Fast.reset();
    s.Buffer.setData(s.Data);
    s.Buffer.open(QIODevice::ReadOnly);
    s.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.Messages, PngError, PngWarning);
    if (!s.Png)
        return;
    png_set_user_limits(s.Png, PixelBudget::cMaxSide, PixelBudget::cMaxSide);
    s.Info = png_create_info_struct(s.Png);
    bool alpha = false;
    if (!s.Info || !ReadPngInfo(s.Png, s.Info, &s.Source, &alpha) ||
        png_get_interlace_type(s.Png, s.Info) != PNG_INTERLACE_NONE)
        return;
    const png_uint_32 width = png_get_image_width(s.Png, s.Info), height = png_get_image_height(s.Png, s.Info);
    if (!PixelBudget::PictureFits(width, height))
        return;
    fSize = QSize(static_cast<int>(width), static_cast<int>(height));
    fFormat = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    s.Left = fSize.height();
    fValid = true;
}

TPngRows::~TPngRows() {
    if (fState->Png)
        png_destroy_read_struct(&fState->Png, &fState->Info, nullptr);
    delete fState;
}

bool TPngRows::Premultiply() {
    if (!fValid || !fState->Fast || !fState->Fast->Alpha || fState->Fast->Started())
        return false;
    fState->Fast->Premultiplied = true;
    fFormat = QImage::Format_ARGB32_Premultiplied;
    return true;
}

bool TPngRows::ReadRow(uchar* into) {
    if (fValid && fState->Fast) {
        fValid = fState->Fast->ReadRow(into);
        return fValid;
    }
    if (!fValid || fState->Left <= 0 || !ReadPngRow(fState->Png, into)) {
        fValid = false;
        return false;
    }
    --fState->Left;
    return true;
}

QImage DecodePng(const QByteArray& data, QString* error) {
    if (TFastPngRows fast; fast.Start(data) && PixelBudget::PictureFits(fast.Width, fast.Height)) {
        QImage image = NewLargeImage(fast.Width, fast.Height, fast.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull())
            return {};
        fast.SetChecked();
        bool ok = true;
        for (int y = 0; ok && y < image.height(); ++y)
            ok = fast.ReadRow(image.scanLine(y));
        if (ok && fast.Finish()) {
            SetPngResolution(image, fast.DpmX, fast.DpmY);
            return image;
        }
        // Damaged: libpng's verdict and message, as for any other PNG.
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return DecodePng(buffer, error);
}

QImage DecodePng(QIODevice& device, QString* error) {
    QString messages, own;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, PngError, PngWarning);
    if (!png)
        return {};
    png_set_user_limits(png, PixelBudget::cMaxSide, PixelBudget::cMaxSide);
    png_infop info = png_create_info_struct(png);
    TPngSource source{&device, &messages};
    QImage image;
    const bool ok = info && ReadPng(png, info, &source, &image, &own);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        if (error)
            *error = !own.isEmpty() ? own : !messages.isEmpty() ? messages : QStringLiteral("not a PNG picture");
        return {};
    }
    return image;
}

QByteArray EncodePng(const QImage& source, int level) {
    int colourType = PNG_COLOR_TYPE_RGB, depth = 8;
    QImage image;
    if (source.format() == QImage::Format_Grayscale8) {
        image = source, colourType = PNG_COLOR_TYPE_GRAY;
    } else if (source.format() == QImage::Format_Mono || source.format() == QImage::Format_MonoLSB) {
        image = source.convertToFormat(QImage::Format_Mono), colourType = PNG_COLOR_TYPE_GRAY, depth = 1;
    } else if (source.hasAlphaChannel()) {
        image = source.convertToFormat(QImage::Format_RGBA8888), colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    } else {
        image = source.convertToFormat(QImage::Format_RGB888);
    }
    QByteArray data;
    const bool invert = depth == 1 && image.colorCount() == 2 && qGray(image.color(0)) > qGray(image.color(1));
    return WritePng(image.width(), image.height(), colourType, depth, level, invert,
                    [&image](int y) { return image.constScanLine(y); }, {&data, nullptr})
               ? data
               : QByteArray();
}

QByteArray EncodePngRows(int width, int height, bool alpha, int level, const std::function<const uchar*(int y)>& row) {
    QByteArray data;
    // Room for three quarters of the pixels' bytes (a noisy photo's file is about 70 %) from the start,
    // so that the file is seldom grown: a large array grown is copied, and for a moment held twice.
    // Its pages are only touched as they fill.
    data.reserve(static_cast<qsizetype>(std::min<qint64>(qint64(width) * height * (alpha ? 4 : 3) * 3 / 4 + 4096, 1LL << 30)));
    return WritePng(width, height, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 8, level, false, row,
                    {&data, nullptr})
               ? data
               : QByteArray();
}

bool WritePngRows(QIODevice& device, int width, int height, bool alpha, int level, const QByteArray& afterHeader,
                  const std::function<const uchar*(int y)>& row) {
    return WritePng(width, height, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 8, level, false, row,
                    {nullptr, &device}, afterHeader);
}

namespace {
const char* FormatOfCode(int code) {
    switch (code) {
    case 1: return "TIFF";
    case 2: return "GIF";
    case 3: return "JPEG";
    case 5: return "BMP";
    case 8: return "PNG";
    default: return nullptr;
    }
}
} // namespace

QImage DecodeStoredImage(const QByteArray& data, int storageCode) {
    static const bool limited = [] {
        QImageReader::setAllocationLimit(static_cast<int>(PixelBudget::cPicturePixels * 4 >> 20)); // MiB
        return true;
    }();
    (void)limited;
    if (storageCode == 3) {
        const QImage image = DecodeJpeg(data);
        if (!image.isNull())
            return image;
    }
    if (storageCode == 8 && data.startsWith("\x89PNG"))
        return DecodePng(data);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, FormatOfCode(storageCode));
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

const uchar* PngChunkBeforePixels(const QByteArray& png, const char* type, quint32* length, bool* pixelsReached) {
    if (pixelsReached)
        *pixelsReached = false;
    const auto* d = reinterpret_cast<const uchar*>(png.constData());
    for (qint64 at = 8; at + 8 <= png.size();) {
        const quint32 n = qFromBigEndian<quint32>(d + at);
        if (std::memcmp(d + at + 4, "IDAT", 4) == 0) {
            if (pixelsReached)
                *pixelsReached = true;
            return nullptr;
        }
        if (n > quint32(png.size()))
            return nullptr;
        if (std::memcmp(d + at + 4, type, 4) == 0) {
            *length = std::min<quint32>(n, static_cast<quint32>(std::max<qint64>(0, png.size() - at - 8)));
            return d + at + 8;
        }
        at += 12 + qint64(n);
    }
    return nullptr;
}

std::optional<bool> StoredImageAlpha(const QByteArray& data, int storageCode) {
    if (storageCode == 3 && data.startsWith("\xFF\xD8"))
        return false;
    if (storageCode != 8 || !data.startsWith("\x89PNG") || data.size() < 33)
        return std::nullopt;
    if (reinterpret_cast<const uchar*>(data.constData())[25] & PNG_COLOR_MASK_ALPHA)
        return true;
    // Transparency of the other colour types is a tRNS chunk before the pixels.
    quint32 length = 0;
    bool pixels = false;
    if (PngChunkBeforePixels(data, "tRNS", &length, &pixels))
        return true;
    return pixels ? std::optional<bool>(false) : std::nullopt;
}

QSize StoredImageSize(const QByteArray& data, int storageCode) {
    // JPEG and PNG headers are read here: the general reader would load every image plugin first.
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    if (data.startsWith("\x89PNG\r\n\x1a\n")) {
        // The header chunk whole, its check right, and what libpng accepts in it.
        if (data.size() < 33 || qFromBigEndian<quint32>(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0 ||
            crc32(0, d + 12, 17) != qFromBigEndian<quint32>(d + 29))
            return {};
        const quint32 w = qFromBigEndian<quint32>(d + 16), h = qFromBigEndian<quint32>(d + 20);
        const int depth = d[24], colour = d[25];
        const bool depthFits = colour == 0   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                               : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                                             : ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
        if (w == 0 || h == 0 || w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX || !depthFits || d[26] != 0 ||
            d[27] != 0 || d[28] > 1)
            return {};
        return QSize(static_cast<int>(w), static_cast<int>(h));
    }
    if (data.startsWith("\xFF\xD8")) {
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        const bool read = handle && tjDecompressHeader3(handle, d, static_cast<unsigned long>(data.size()), &width,
                                                        &height, &subsampling, &colourspace) == 0;
        if (handle)
            tjDestroy(handle);
        if (read && width > 0 && height > 0)
            return QSize(width, height);
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, FormatOfCode(storageCode));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize();
}

QByteArray EncodeStoredImage(const QImage& image, int storageCode) {
    if (storageCode == 3)
        return EncodeJpeg(image, 80);
    if (storageCode == 8)
        return EncodePng(image, 5);
    const char* format = FormatOfCode(storageCode);
    if (!format)
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    const QImage rgb = image.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_RGB888);
    return writer.write(rgb) ? data : QByteArray();
}

bool IsOpaque(const QImage& image) {
    if (!image.hasAlphaChannel())
        return true;
    const QImage::Format f = image.format();
    // 32-bit formats keep alpha in the highest byte of each pixel word: read in place, no copy.
    const bool alphaOnTop = f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied ||
                            ((f == QImage::Format_RGBA8888 || f == QImage::Format_RGBA8888_Premultiplied) &&
                             QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    const QImage argb = alphaOnTop ? image : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0, xEnd = argb.width(); x < xEnd; ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}
