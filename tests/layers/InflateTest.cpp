#include "Inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& data, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Reads n bytes in pieces of growing, uneven sizes (as rows of different pictures are read).
bool ReadInPieces(TInflater& inflater, std::vector<std::uint8_t>& out, std::size_t n) {
    out.assign(n, 0);
    for (std::size_t done = 0, piece = 1; done < n; piece = piece * 5 % 100003 + 1) {
        const std::size_t k = std::min(piece, n - done);
        if (!inflater.Read(out.data() + done, k))
            return false;
        done += k;
    }
    return true;
}

} // namespace

// Long runs of one byte and of short patterns (the matches a grid's transparent rows and lines
// make), text, and noise; every level and strategy of zlib's encoder, so stored, fixed and dynamic
// blocks, long and short codes and every distance all occur.
TEST(Inflate, GivesWhatZlibWasGiven) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
    std::vector<std::uint8_t> runs;
    for (int r = 0; r < 300; ++r) {
        runs.insert(runs.end(), static_cast<std::size_t>(1000 + r * 37), 0); // distance 1
        for (int p = 2; p <= 9; ++p)                                        // distances 2 .. 9
            for (int k = 0; k < 40 + r % 7; ++k)
                runs.push_back(static_cast<std::uint8_t>(k % p * 40 + r));
    }
    inputs.push_back({"runs", runs});
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "Moisture stain, ceiling #" + std::to_string(i % 97) + (i % 3 ? " north wall; " : " ");
    inputs.push_back({"text", std::vector<std::uint8_t>(text.begin(), text.end())});
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(300000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random() >> 24);
    inputs.push_back({"noise", noise});
    inputs.push_back({"one byte", {42}});
    for (const auto& [name, data] : inputs)
        for (const int level : {0, 1, 5, 9})
            for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
                SCOPED_TRACE(name + ", level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
                TInflater inflater(Deflated(data, level, strategy));
                std::vector<std::uint8_t> out;
                ASSERT_TRUE(ReadInPieces(inflater, out, data.size()));
                EXPECT_TRUE(out == data);
                EXPECT_TRUE(inflater.Finish());
            }
}

TEST(Inflate, RefusesDamagedStreams) {
    std::vector<std::uint8_t> data(200000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % 4000 < 3000 ? 0 : i * 7 / 3);
    const std::vector<std::uint8_t> good = Deflated(data, 5, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out;
    {
        // Cut short: the bytes that are there, then a refusal.
        TInflater inflater(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
        EXPECT_FALSE(ReadInPieces(inflater, out, data.size()));
    }
    {
        // A wrong checksum: every byte read, the end refused, unless nobody asked for the sum.
        std::vector<std::uint8_t> bad = good;
        bad.back() ^= 1;
        TInflater checked(bad);
        ASSERT_TRUE(ReadInPieces(checked, out, data.size()));
        EXPECT_TRUE(out == data);
        EXPECT_FALSE(checked.Finish());
        TInflater unchecked(bad);
        unchecked.SetChecked(false);
        ASSERT_TRUE(ReadInPieces(unchecked, out, data.size()));
        EXPECT_TRUE(unchecked.Finish());
    }
    {
        // Not a zlib stream, a preset dictionary, and a block type that does not exist.
        for (const std::vector<std::uint8_t>& header : {std::vector<std::uint8_t>{0x78, 0x9D}, {0x78, 0xBB},
                                                        {0x78, 0x9C, 0x07}}) {
            TInflater inflater(header);
            std::uint8_t byte = 0;
            EXPECT_FALSE(inflater.Read(&byte, 1));
        }
    }
    {
        // Asking past the end of the output.
        TInflater inflater(good);
        ASSERT_TRUE(ReadInPieces(inflater, out, data.size()));
        std::uint8_t byte = 0;
        EXPECT_FALSE(inflater.Read(&byte, 1));
    }
}
