#include <gtest/gtest.h>

#include <cstdint>

#include "host/patching.h"

namespace keldor {
namespace {

struct Rel32Case {
    HostAddr site;
    HostAddr target;
    std::uint32_t displacement;
};

class Rel32 : public ::testing::TestWithParam<Rel32Case> {};

TEST_P(Rel32, EncodesAndDecodes) {
    const Rel32Case c = GetParam();
    EXPECT_EQ(EncodeRel32(c.site, c.target), c.displacement);
    EXPECT_EQ(DecodeRel32(c.site, c.displacement), c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Range, Rel32,
    ::testing::Values(
        // The game's own calls.
        Rel32Case{0x53EB12, 0x53E230, 0xFFFFF719}, Rel32Case{0x60F259, 0x50BFF0, 0xFFEFCD92},
        Rel32Case{0x58EC21, 0x71A700, 0x0018BADA},
        // Zero displacement: the next instruction.
        Rel32Case{0x400000, 0x400005, 0x00000000},
        // Furthest forward and furthest back.
        Rel32Case{0x400000, 0x80400004, 0x7FFFFFFF}, Rel32Case{0x80400000, 0x400005, 0x80000000},
        // Wrapping past the top and the bottom of the 32-bit space.
        Rel32Case{0xFFFFFFF0, 0x00000010, 0x0000001B}, Rel32Case{0x00000010, 0xFFFFFFF0, 0xFFFFFFDB}));

}  // namespace
}  // namespace keldor
