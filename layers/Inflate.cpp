#include "Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit reader loads little-endian words");

namespace {
constexpr std::size_t cKeep = 32768;   // the farthest a match reaches back
constexpr std::size_t cRoom = 1 << 18; // output made ahead of the reader
constexpr std::size_t cSlack = 258 + 16; // one more match, and the 8-byte copies' overshoot

constexpr std::uint16_t cLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t cLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t cDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t cDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
} // namespace

TInflater::TInflater(std::vector<std::uint8_t> stream) : fIn(std::move(stream)), fWindow(cKeep + cRoom + cSlack) {}

// Tops the bit buffer up to at least 57 bits: a word at a time while the input lasts (the bits above
// the count are the next bytes' own, so loading them again changes nothing), then byte by byte, with
// zeros past the end.
void TInflater::RefillFrom(const std::vector<std::uint8_t>& in, std::size_t& pos, std::uint64_t& bits, int& count) {
    if (pos + 8 <= in.size()) {
        std::uint64_t word;
        std::memcpy(&word, in.data() + pos, 8);
        bits |= word << count;
        pos += static_cast<std::size_t>((63 - count) >> 3);
        count |= 56;
        return;
    }
    while (count <= 56) {
        const std::uint64_t byte = pos < in.size() ? in[pos] : 0;
        bits |= byte << count;
        ++pos;
        count += 8;
    }
}

void TInflater::Refill() { RefillFrom(fIn, fPos, fBits, fCount); }

bool TInflater::THuffman::Build(const std::uint8_t* lengths, int n, bool codeLengths) {
    int count[16] = {};
    for (int s = 0; s < n; ++s)
        ++count[lengths[s]];
    count[0] = 0;
    int left = 1, total = 0, longest = 0;
    for (int len = 1; len <= 15; ++len) {
        left = (left << 1) - count[len];
        if (left < 0)
            return false; // more codes than the lengths allow
        total += count[len];
        if (count[len] != 0)
            longest = len;
    }
    // An incomplete code is allowed only as a single one-bit code, and no code at all only for
    // distances (a block without matches), as zlib has it.
    if (total > 0 && left > 0 && (codeLengths || longest != 1))
        return false;
    constexpr int cLongBits = 15 - cFastBits;
    Fast.assign(std::size_t(1) << cFastBits, 0);
    Long.clear();
    unsigned next[16] = {};
    for (unsigned len = 1, code = 0; len <= 15; ++len) {
        code = (code + static_cast<unsigned>(count[len - 1])) << 1;
        next[len] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (len == 0)
            continue;
        // Codes are sent first bit first: the table is indexed by the code's bits reversed.
        const unsigned c = next[len]++;
        unsigned reversed = 0;
        for (int b = 0; b < len; ++b)
            reversed |= ((c >> b) & 1u) << (len - 1 - b);
        const auto entry = static_cast<std::uint16_t>(s << 4 | len);
        if (len <= cFastBits) {
            for (unsigned i = reversed; i < (1u << cFastBits); i += 1u << len)
                Fast[i] = entry;
            continue;
        }
        std::uint16_t& first = Fast[reversed & ((1u << cFastBits) - 1)];
        if ((first & 15) != 0)
            return false; // a shorter code is its prefix: not a prefix code (the count check rules it out)
        if (first == 0) {
            first = static_cast<std::uint16_t>((Long.size() >> cLongBits) + 1) << 4;
            Long.resize(Long.size() + (std::size_t(1) << cLongBits), 0);
        }
        std::uint16_t* table = Long.data() + ((static_cast<std::size_t>(first >> 4) - 1) << cLongBits);
        for (unsigned i = reversed >> cFastBits; i < (1u << cLongBits); i += 1u << (len - cFastBits))
            table[i] = entry;
    }
    return true;
}

// The symbol the next bits code (at least 15 of them in bits), which it takes; -1 for none.
int TInflater::Take(const THuffman& h, std::uint64_t& bits, int& count) {
    constexpr int cLongBits = 15 - THuffman::cFastBits;
    std::uint16_t e = h.Fast[bits & ((1u << THuffman::cFastBits) - 1)];
    if ((e & 15) == 0) {
        if (e == 0)
            return -1; // no code starts with these bits
        e = h.Long[((static_cast<std::size_t>(e >> 4) - 1) << cLongBits) +
                   ((bits >> THuffman::cFastBits) & ((1u << cLongBits) - 1))];
        if (e == 0)
            return -1;
    }
    bits >>= (e & 15);
    count -= (e & 15);
    return e >> 4;
}

int TInflater::Symbol(const THuffman& h) {
    if (fCount < 15)
        Refill();
    return Take(h, fBits, fCount);
}

bool TInflater::Header() {
    const std::uint32_t cmf = Bits(8), flg = Bits(8);
    return !Overrun() && (cmf & 15) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && !(flg & 0x20);
}

bool TInflater::DynamicTables() {
    const int literals = static_cast<int>(Bits(5)) + 257, distances = static_cast<int>(Bits(5)) + 1;
    const int codes = static_cast<int>(Bits(4)) + 4;
    if (literals > 286 || distances > 30)
        return false;
    static constexpr std::uint8_t cOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint8_t lengths[286 + 30] = {};
    for (int i = 0; i < codes; ++i)
        lengths[cOrder[i]] = static_cast<std::uint8_t>(Bits(3));
    THuffman lengthCode;
    if (!lengthCode.Build(lengths, 19, true))
        return false;
    std::fill(std::begin(lengths), std::end(lengths), 0);
    for (int i = 0; i < literals + distances;) {
        const int s = Symbol(lengthCode);
        if (s < 0 || Overrun())
            return false;
        if (s < 16) {
            lengths[i++] = static_cast<std::uint8_t>(s);
            continue;
        }
        std::uint8_t value = 0;
        int repeat = 0;
        if (s == 16) {
            if (i == 0)
                return false; // nothing to repeat
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(Bits(2));
        } else if (s == 17) {
            repeat = 3 + static_cast<int>(Bits(3));
        } else {
            repeat = 11 + static_cast<int>(Bits(7));
        }
        if (i + repeat > literals + distances)
            return false;
        while (repeat-- > 0)
            lengths[i++] = value;
    }
    if (lengths[256] == 0)
        return false; // no end of block
    return fLiterals.Build(lengths, literals) && fDistances.Build(lengths + literals, distances);
}

bool TInflater::NextBlock() {
    if (fLastBlock) {
        fState = TState::Done;
        return true;
    }
    fLastBlock = Bits(1) != 0;
    const std::uint32_t type = Bits(2);
    if (type == 0) {
        if (fCount < 32)
            Refill();
        fBits >>= (fCount & 7); // to the byte's end
        fCount -= (fCount & 7);
        const std::uint32_t length = Bits(16), check = Bits(16);
        if ((length ^ 0xFFFF) != check)
            return false;
        fStoredLeft = length;
        fState = TState::Stored;
    } else if (type == 1) {
        // The fixed codes; distances 30 and 31 have codes too (a complete code), but are refused.
        std::uint8_t lengths[288 + 32];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        if (!fLiterals.Build(lengths, 288) || !fDistances.Build(lengths + 288, 32))
            return false;
        fState = TState::Huffman;
    } else if (type == 2) {
        if (!DynamicTables())
            return false;
        fState = TState::Huffman;
    } else {
        return false;
    }
    return !Overrun();
}

// Symbols until the block ends, the reader has enough, or the window is full. The reader's state is
// kept in locals here: this loop is nearly all of the time.
bool TInflater::DecodeSymbols(std::size_t want) {
    std::uint8_t* const w = fWindow.data();
    std::uint64_t bits = fBits;
    int count = fCount;
    std::size_t pos = fPos, write = fWrite, total = fTotal;
    const std::size_t stop = std::min(fRead + want, cKeep + cRoom - cSlack + 1);
    auto symbol = [&](const THuffman& h) { return Take(h, bits, count); };
    auto extraBits = [&](int n) {
        const auto v = static_cast<std::size_t>(bits & ((std::uint64_t(1) << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    };
    bool ok = true;
    while (write < stop) {
        // 15 bits of literal or length code, 5 of its extra bits, 15 of distance code, 13 extra.
        if (count < 48)
            RefillFrom(fIn, pos, bits, count);
        const int s = symbol(fLiterals);
        if (s < 256) {
            if (s < 0) {
                ok = false;
                break;
            }
            w[write++] = static_cast<std::uint8_t>(s);
            ++total;
            continue;
        }
        if (s == 256) {
            fState = TState::BlockStart;
            break;
        }
        if (s > 285) {
            ok = false;
            break;
        }
        const std::size_t length = cLengthBase[s - 257] + extraBits(cLengthExtra[s - 257]);
        const int d = symbol(fDistances);
        if (d < 0 || d > 29) {
            ok = false;
            break;
        }
        const std::size_t distance = cDistanceBase[d] + extraBits(cDistanceExtra[d]);
        if (distance > total) {
            ok = false;
            break;
        }
        std::uint8_t* out = w + write;
        const std::uint8_t* from = out - distance;
        if (distance == 1) {
            std::memset(out, *from, length);
        } else if (distance >= 8) {
            for (std::size_t i = 0; i < length; i += 8)
                std::memcpy(out + i, from + i, 8); // never reads what this copy has yet to write
        } else {
            // The repeated pattern doubles with every copy.
            for (std::size_t done = 0; done < length;) {
                const std::size_t n = std::min(length - done, distance + done);
                std::memcpy(out + done, from, n);
                done += n;
            }
        }
        write += length;
        total += length;
    }
    fBits = bits;
    fCount = count;
    fPos = pos;
    fWrite = write;
    fTotal = total;
    return ok && !Overrun();
}

bool TInflater::Decode(std::size_t want) {
    std::uint8_t* const w = fWindow.data();
    while (fWrite - fRead < want) {
        if (fWrite + cSlack > cKeep + cRoom) {
            // Keep what is unread and the last 32 KiB; the rest of the window is free again.
            const std::size_t from = std::min(fRead, fWrite > cKeep ? fWrite - cKeep : 0);
            std::memmove(w, w + from, fWrite - from);
            fWrite -= from;
            fRead -= from;
        }
        switch (fState) {
        case TState::Header:
            if (!Header())
                return false;
            fState = TState::BlockStart;
            break;
        case TState::BlockStart:
            if (!NextBlock())
                return false;
            break;
        case TState::Stored: {
            if (fStoredLeft == 0) {
                fState = TState::BlockStart;
                break;
            }
            std::size_t n = std::min(fStoredLeft, cKeep + cRoom - fWrite);
            if (fCount >= 8) { // bytes still in the bit buffer first
                n = std::min<std::size_t>(n, static_cast<std::size_t>(fCount / 8));
                for (std::size_t i = 0; i < n; ++i)
                    w[fWrite + i] = static_cast<std::uint8_t>(Bits(8));
            } else {
                if (fPos + n > fIn.size())
                    return false; // cut short
                std::memcpy(w + fWrite, fIn.data() + fPos, n);
                fPos += n;
                fBits = 0; // what the last word load left above the count is stale now
            }
            fWrite += n;
            fTotal += n;
            fStoredLeft -= n;
            break;
        }
        case TState::Huffman:
            if (!DecodeSymbols(want))
                return false;
            break;
        case TState::Done: return true;
        case TState::Broken: return false;
        }
    }
    return true;
}

bool TInflater::Fill(std::size_t want) {
    if (fState == TState::Broken)
        return false;
    if (!Decode(want)) {
        fState = TState::Broken;
        return false;
    }
    return fWrite > fRead;
}

bool TInflater::Read(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        if (fRead == fWrite && !Fill(std::min(n, cRoom / 2)))
            return false;
        const std::size_t k = std::min(n, fWrite - fRead);
        std::memcpy(out, fWindow.data() + fRead, k);
        if (fChecked)
            fAdler = static_cast<std::uint32_t>(adler32(fAdler, out, static_cast<uInt>(k)));
        fRead += k;
        out += k;
        n -= k;
    }
    return true;
}

bool TInflater::Finish() {
    // Output past what was read (a picture with more rows' data than it has rows) counts in the sum.
    while (fState != TState::Done) {
        if (!Fill(cRoom / 2))
            break;
        if (fChecked)
            fAdler = static_cast<std::uint32_t>(
                adler32(fAdler, fWindow.data() + fRead, static_cast<uInt>(fWrite - fRead)));
        fRead = fWrite;
    }
    if (fState != TState::Done)
        return false;
    if (fCount < 32)
        Refill();
    fBits >>= (fCount & 7);
    fCount -= (fCount & 7);
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i)
        sum = sum << 8 | Bits(8);
    return !Overrun() && (!fChecked || sum == fAdler);
}
