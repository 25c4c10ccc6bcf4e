// Parts made on worker threads are written in order, whatever order they
// are made in; a part that fails is written up to its failure and ends the
// output; a failing write stops the workers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "OrderedParts.h"

using quorlin::tool::CsvBlock;
using quorlin::tool::MakeInOrder;
using quorlin::tool::OrderedPartsOptions;

namespace {

// Part i is "<i>:" followed by an amount of filler that varies from part to
// part, so that workers finish their parts out of order.
void MakePart(std::size_t index, CsvBlock& block)
{
    block.Append(std::to_string(index) + ":");
    const std::size_t filler = (index * 7919) % 5 == 0 ? 300000 : (index * 31) % 97;
    char* at = block.Room(filler);
    std::fill_n(at, filler, static_cast<char>('a' + index % 26));
    block.Filled(at + filler);
    block.Put('\n');
}

std::string Expected(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        CsvBlock block;
        MakePart(i, block);
        out.append(block.data(), block.size());
    }
    return out;
}

struct Shape {
    unsigned workers;
    std::size_t window;
};

const Shape Shapes[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 3}, {8, 16}};

} // namespace

TEST(OrderedParts, PartsAreWrittenInIndexOrder)
{
    for (const Shape& shape : Shapes) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{200}}) {
            SCOPED_TRACE(std::to_string(shape.workers) + " workers, window " + std::to_string(shape.window) + ", " +
                         std::to_string(count) + " parts");
            std::string out;
            std::size_t writes = 0;
            MakeInOrder(count, OrderedPartsOptions{shape.workers, shape.window}, MakePart, [&](const CsvBlock& b) {
                out.append(b.data(), b.size());
                ++writes;
            });
            EXPECT_EQ(writes, count);
            EXPECT_TRUE(out == Expected(count)) << "the output differs from the parts made one by one";
        }
    }
}

// The part that fails is written as far as it got, the error comes out on
// the writing thread, and nothing after the failing part is written, however
// far the workers had got.
TEST(OrderedParts, AFailedPartIsWrittenUpToItsFailureAndEndsTheOutput)
{
    for (const Shape& shape : Shapes) {
        for (const std::size_t failing : {std::size_t{0}, std::size_t{37}, std::size_t{99}}) {
            SCOPED_TRACE(std::to_string(shape.workers) + " workers, failing part " + std::to_string(failing));
            std::string out;
            try {
                MakeInOrder(
                    100, OrderedPartsOptions{shape.workers, shape.window},
                    [&](std::size_t index, CsvBlock& block) {
                        MakePart(index, block);
                        if (index == failing) {
                            block.Append("partial");
                            throw std::runtime_error("part " + std::to_string(index) + " failed");
                        }
                    },
                    [&](const CsvBlock& b) { out.append(b.data(), b.size()); });
                ADD_FAILURE() << "no error came out";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "part " + std::to_string(failing) + " failed");
            }
            EXPECT_TRUE(out == Expected(failing + 1) + "partial") << "the output is not the parts before the failure";
        }
    }
}

// A write that fails ends the run at once: its error comes out, the workers
// stop (the call returns, they are joined) without making every part.
TEST(OrderedParts, AFailedWriteStopsTheWorkers)
{
    for (const Shape& shape : Shapes) {
        SCOPED_TRACE(std::to_string(shape.workers) + " workers, window " + std::to_string(shape.window));
        std::atomic<std::size_t> made{0};
        std::size_t writes = 0;
        EXPECT_THROW(MakeInOrder(
                         100000, OrderedPartsOptions{shape.workers, shape.window},
                         [&](std::size_t index, CsvBlock& block) {
                             ++made;
                             block.Append(std::to_string(index));
                         },
                         [&](const CsvBlock&) {
                             if (++writes == 3)
                                 throw std::runtime_error("the output is closed");
                         }),
                     std::runtime_error);
        EXPECT_EQ(writes, 3u);
        // The workers stay within the window ahead of the last write.
        EXPECT_LE(made.load(), 3 + shape.window);
    }
}
