// Writes damaged variants of real Access files into a fuzz seed folder:
// each is a fixture with one bit flipped where a fault was once found, the
// same files the writer's damage tests append to (rows jet3_index_page_one_bit
// and jet4_index_leaf_one_bit of tests/store/WriterDamageTest.cpp). The
// fixtures are not part of the project, so their variants are made at test
// time. Plain C++: the fuzz build instruments the store, this needs none of it.
//
//   quorlin_fuzz_damaged_seeds FIXTURES_DIR SEED_DIR
//
// A fixture that is absent or not the expected file is skipped with a line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Flip {
    const char* fixture;       // under FIXTURES_DIR
    std::uintmax_t size;       // the fixture's size, to know it
    std::size_t pageStart;     // the page the bit lies in, which must be an index leaf (type 0x04)
    std::size_t offset;        // the byte
    std::uint8_t mask;         // the bit
    const char* seed;          // the file written into SEED_DIR
};

// Jet 3: a boundary set far past the entries of the first leaf of Table1's
// index (the last entry runs on into the free space: an entry longer than
// half a page). Jet 4: the first boundary of the first leaf of
// TableIgnoreNulls1's first index cleared (two entries become one: the index
// lacks a row).
constexpr Flip Flips[] = {
    {"jet3/jackcess_compIndexTestV1997.mdb", 81920, 37 * 2048, 37 * 2048 + 22 + 1790 / 8, 1u << (1790 % 8),
     "jet3_index_page_one_bit.mdb"},
    {"jet4/jackcess_testIndexPropertiesV2000.mdb", 249856, 26 * 4096, 106524, 1u << 3, "jet4_index_leaf_one_bit.mdb"},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIXTURES_DIR SEED_DIR\n", argc > 0 ? argv[0] : "seeds");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path fixtures = argv[1], seeds = argv[2];
    std::error_code ec;
    fs::create_directories(seeds, ec);
    for (const Flip& f : Flips) {
        const fs::path from = fixtures / f.fixture;
        std::ifstream in(from, std::ios::binary);
        std::vector<char> bytes;
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() != f.size || static_cast<std::uint8_t>(bytes[f.pageStart]) != 0x04) {
            std::printf("skipped %s: absent or not the expected file\n", f.fixture);
            continue;
        }
        bytes[f.offset] = static_cast<char>(static_cast<std::uint8_t>(bytes[f.offset]) ^ f.mask);
        std::ofstream out(seeds / f.seed, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (seeds / f.seed).c_str());
            return 1;
        }
        std::printf("wrote %s\n", (seeds / f.seed).c_str());
    }
    return 0;
}
