// Fuzz target: our inflater against zlib's. The input is taken both as a zlib stream as it is and as
// data that zlib compresses (at a level and strategy from its first byte): whatever zlib makes of a
// stream, the inflater must make the same bytes of it, and refuse what zlib refuses.
#include "Inflate.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr size_t cMaxOut = 1 << 20;

// zlib's output of a stream (up to cMaxOut) and whether the stream ended well within it.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& in, bool* ended) {
    std::vector<uint8_t> out(cMaxOut);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    *ended = status == Z_STREAM_END;
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

void Compare(const std::vector<uint8_t>& stream) {
    bool ended = false;
    const std::vector<uint8_t> expected = Zlib(stream, &ended);
    TInflater ours(stream);
    ours.SetChecked(true);
    // In pieces of uneven sizes, as rows are read.
    std::vector<uint8_t> got(expected.size() + 1);
    size_t done = 0, piece = 1;
    bool ok = true;
    while (ok && done < expected.size()) {
        const size_t n = std::min(piece, expected.size() - done);
        ok = ours.Read(got.data() + done, n);
        if (ok)
            done += n;
        piece = piece * 3 + 1;
        if (piece > 70000)
            piece = 7;
    }
    if (ended) {
        if (!ok || std::memcmp(got.data(), expected.data(), expected.size()) != 0 || !ours.Finish())
            std::abort(); // zlib reads it whole: so must we, the same bytes
        return;
    }
    // zlib stopped early (damage, or more output than we ask for): what we gave must be its bytes,
    // and we must not finish a stream zlib could not.
    if (std::memcmp(got.data(), expected.data(), done) != 0)
        std::abort();
    if (expected.size() < cMaxOut && ok && ours.Finish())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    Compare(input);
    if (size > 0) {
        const int level = data[0] % 10, strategy = (data[0] / 10) % 5;
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
        std::vector<uint8_t> packed(deflateBound(&z, size) + 64);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        Compare(packed);
    }
    return 0;
}
