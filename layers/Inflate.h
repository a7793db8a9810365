#pragma once
// A zlib stream held whole in memory, inflated a piece at a time into the caller's buffers.
//
// zlib's own inflate copies a repeated run one byte at a time, so the long transparent runs of a
// full-size grid picture made its inflate most of a flatten's time; here a run is one memset or a
// few block copies. The output is kept only as far back as a match can reach (32 KiB).
#include <cstddef>
#include <cstdint>
#include <vector>

class TInflater {
public:
    // The stream: its two-byte header, the deflate blocks, the Adler-32 of the output.
    explicit TInflater(std::vector<std::uint8_t> stream);

    // The next n bytes of output into out; false when the stream is damaged or ends before them.
    bool Read(std::uint8_t* out, std::size_t n);
    // After the last Read: whether the stream ends there, its checksum matching what was read.
    bool Finish();
    // Keeps the running checksum of what is read (for Finish); off, reading is a little quicker.
    void SetChecked(bool checked) { fChecked = checked; }

private:
    struct THuffman {
        // Codes looked up by their first cFastBits bits: entry = symbol << 4 | length; a longer code's
        // entry is (its second-level table + 1) << 4, with length 0, and that table is indexed by
        // the next 15 - cFastBits bits. 0: no code starts so.
        static constexpr int cFastBits = 10;
        std::vector<std::uint16_t> Fast;
        std::vector<std::uint16_t> Long;
        // False for lengths that make no prefix code (as zlib refuses them); codeLengths: the code
        // that sends the other codes' lengths, which must be complete.
        bool Build(const std::uint8_t* lengths, int n, bool codeLengths = false);
    };

    bool Header();
    bool NextBlock();
    bool DynamicTables();
    // Decodes into the window until want bytes wait to be read, or the stream ends.
    bool Fill(std::size_t want);
    bool Decode(std::size_t want);
    bool DecodeSymbols(std::size_t want);

    // Bits from the input, least significant first; past its end come zeros, noticed by Overrun.
    static void RefillFrom(const std::vector<std::uint8_t>& in, std::size_t& pos, std::uint64_t& bits, int& count);
    void Refill();
    std::uint32_t Bits(int n) {
        if (fCount < n)
            Refill();
        const std::uint32_t v = static_cast<std::uint32_t>(fBits & ((std::uint64_t(1) << n) - 1));
        fBits >>= n;
        fCount -= n;
        return v;
    }
    // Whether more bits were taken than the input holds.
    bool Overrun() const { return fPos * 8 - static_cast<std::size_t>(fCount) > fIn.size() * 8; }
    static int Take(const THuffman& h, std::uint64_t& bits, int& count);
    int Symbol(const THuffman& h);

    std::vector<std::uint8_t> fIn;
    std::size_t fPos = 0; // the next input byte to load into fBits
    std::uint64_t fBits = 0;
    int fCount = 0;

    std::vector<std::uint8_t> fWindow;
    std::size_t fWrite = 0, fRead = 0;

    enum class TState { Header, BlockStart, Stored, Huffman, Done, Broken };
    TState fState = TState::Header;
    bool fLastBlock = false;
    std::size_t fStoredLeft = 0;
    std::size_t fTotal = 0; // bytes made, for how far back a match may reach
    THuffman fLiterals, fDistances;

    bool fChecked = true;
    std::uint32_t fAdler = 1;
};
