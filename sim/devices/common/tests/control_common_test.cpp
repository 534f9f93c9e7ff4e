// The control answers both devices share: a state difference is named the same way whichever
// device recorded it, and every entry of the recorded state takes part in the comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "devices/common/control_common.h"

namespace {

// One single-entry change, applied to a zeroed state, with the exact text DiffStates must give for
// it.
struct FieldCase {
    const char* line;  // the line the difference must produce
    std::function<void(SimDeviceState&)> change;
};

// Each expected line shows the entry index in brackets ([0] for single values), then old -> new in
// hex: 720 appears as 0x2d0, and minZ 0.5f as its float bits 0x3f000000. Scissor entries 0 to 3
// are left, top, right and bottom. Cases such as samplerState[15][13] and streamBuffer[15] touch
// the last element of their arrays.
const FieldCase FieldCases[] = {
    {"renderState[27] 0 -> 0x1\n", [](SimDeviceState& s) { s.renderStates[27] = 1; }},
    {"stageState[2][4] 0 -> 0x5\n", [](SimDeviceState& s) { s.stageStates[2][4] = 5; }},
    {"samplerState[15][13] 0 -> 0x2\n", [](SimDeviceState& s) { s.samplerStates[15][13] = 2; }},
    {"texture[3] 0 -> 0x1000\n", [](SimDeviceState& s) { s.textures[3] = 0x1000; }},
    {"fvf[0] 0 -> 0x144\n", [](SimDeviceState& s) { s.fvf = 0x144; }},
    {"vertexDeclaration[0] 0 -> 0x2000\n", [](SimDeviceState& s) { s.vertexDeclaration = 0x2000; }},
    {"vertexShader[0] 0 -> 0x3000\n", [](SimDeviceState& s) { s.vertexShader = 0x3000; }},
    {"pixelShader[0] 0 -> 0x4000\n", [](SimDeviceState& s) { s.pixelShader = 0x4000; }},
    {"streamBuffer[15] 0 -> 0x5000\n", [](SimDeviceState& s) { s.streamBuffer[15] = 0x5000; }},
    {"streamOffset[1] 0 -> 0x10\n", [](SimDeviceState& s) { s.streamOffset[1] = 16; }},
    {"streamStride[0] 0 -> 0x14\n", [](SimDeviceState& s) { s.streamStride[0] = 20; }},
    {"renderTarget[3] 0 -> 0x6000\n", [](SimDeviceState& s) { s.renderTargets[3] = 0x6000; }},
    {"depthStencil[0] 0 -> 0x7000\n", [](SimDeviceState& s) { s.depthStencil = 0x7000; }},
    {"viewport[0] 0 -> 0x8\n", [](SimDeviceState& s) { s.viewport.x = 8; }},
    {"viewport[1] 0 -> 0x9\n", [](SimDeviceState& s) { s.viewport.y = 9; }},
    {"viewport[2] 0 -> 0x500\n", [](SimDeviceState& s) { s.viewport.width = 1280; }},
    {"viewport[3] 0 -> 0x2d0\n", [](SimDeviceState& s) { s.viewport.height = 720; }},
    {"viewport[4] 0 -> 0x3f000000\n", [](SimDeviceState& s) { s.viewport.minZ = 0.5f; }},
    {"viewport[5] 0 -> 0x3f800000\n", [](SimDeviceState& s) { s.viewport.maxZ = 1.0f; }},
    {"scissor[0] 0 -> 0x1\n", [](SimDeviceState& s) { s.scissorLeft = 1; }},
    {"scissor[1] 0 -> 0x2\n", [](SimDeviceState& s) { s.scissorTop = 2; }},
    {"scissor[2] 0 -> 0x3\n", [](SimDeviceState& s) { s.scissorRight = 3; }},
    {"scissor[3] 0 -> 0x4\n", [](SimDeviceState& s) { s.scissorBottom = 4; }},
};

// Each case starts from fresh zeroed states, so its change must give a count of exactly 1 and
// exactly its one line; streaming c.line names the failing case.
TEST(StateDiff, EachEntryChangedAloneIsOneNamedDifference) {
    for (const FieldCase& c : FieldCases) {
        SimDeviceState before{}, after{};
        c.change(after);
        char text[512];
        EXPECT_EQ(simdevice::DiffStates(&before, &after, text, sizeof text), 1u) << c.line;
        EXPECT_STREQ(text, c.line);
    }
}

// The text starts with leftover contents, so an empty result proves DiffStates writes the
// terminator even when nothing differs; the same pointer is passed as both states.
TEST(StateDiff, SameStatesGiveNothingAndAnEmptyText) {
    SimDeviceState state{};
    state.renderStates[7] = 1;
    state.viewport = SimViewport{0, 0, 640, 480, 0.0f, 1.0f};
    char text[64] = "left over";
    EXPECT_EQ(simdevice::DiffStates(&state, &state, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

// Twenty render states differ: all twenty are counted, but only sixteen lines are written, and
// they are the lowest indices, 0 to 15.
TEST(StateDiff, CountsEveryDifferenceButListsTheFirstSixteen) {
    SimDeviceState before{}, after{};
    for (int i = 0; i < 20; ++i) after.renderStates[i] = 1;
    char text[4096];
    EXPECT_EQ(simdevice::DiffStates(&before, &after, text, sizeof text), 20u);
    int lines = 0;
    for (const char* p = text; *p; ++p) lines += *p == '\n';
    EXPECT_EQ(lines, 16);
    EXPECT_NE(std::strstr(text, "renderState[15] "), nullptr);
    EXPECT_EQ(std::strstr(text, "renderState[16] "), nullptr);
}

// The buffer holds 12 bytes of 'x' while textSize says 8. The line must be cut to 7 characters
// plus the terminator at text[7], text[8] must stay untouched, and the count must still be 1.
TEST(StateDiff, ASmallTextIsCutNotOverrun) {
    SimDeviceState before{}, after{};
    after.renderStates[27] = 1;
    char text[12];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(simdevice::DiffStates(&before, &after, text, 8), 1u);
    EXPECT_EQ(std::strlen(text), 7u);
    EXPECT_EQ(text[8], 'x');
}

// Covers both ends of the device methods and one name from each object group. It also checks one
// value past the last device method and one past the last state-block method, both of which must
// read unknown.
TEST(MethodName, NamesEveryKindOfMethod) {
    const struct {
        uint32_t method;
        const char* name;
    } cases[] = {
        {SimMethod_DeviceQueryInterface, "QueryInterface"},
        {SimMethod_DeviceReset, "Reset"},
        {SimMethod_DeviceSetViewport, "SetViewport"},
        {SimMethod_DeviceDrawPrimitiveUP, "DrawPrimitiveUP"},
        {SimMethod_DeviceCreateQuery, "CreateQuery"},
        {SimMethod_DeviceCreateQuery + 1, "unknown"},
        {SimMethod_TextureLockRect, "Texture.LockRect"},
        {SimMethod_SurfaceGetContainer, "Surface.GetContainer"},
        {SimMethod_ObjectRelease, "Object.Release"},
        {SimMethod_StateBlockApply, "StateBlock.Apply"},
        {SimMethod_StateBlockOther + 1, "unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(simdevice::MethodName(c.method), c.name) << c.method;
}

}  // namespace
