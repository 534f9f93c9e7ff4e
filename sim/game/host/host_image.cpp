// Lays the simulated game down at the game's own addresses: real x86 code for every
// routine and call site the plug-in verifies, calls or patches, built so that each site is
// reached the way the game reaches it (the same routine nesting, ECX/ESI/EDI holding the
// objects the plug-in's stubs read, a stack aligned to 4 but not to 16 bytes), and the
// game data those routines and the plug-in read.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "game/host/game_text.h"
#include "game/host/host_game.h"
#include "game/x86/emitter.h"
#include "game/x86/handler_call.h"

namespace sim {

namespace {

using namespace game;

std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void Record(RoutineLog& log, const SavedRegs& regs, std::uint32_t argCount) {
    ++log.calls;
    log.ecx = regs.ecx;
    log.returnAddress = regs.ReturnAddress();
    for (std::uint32_t i = 0; i < argCount && i < 4; ++i) log.args[i] = regs.Arg(i);
    if ((regs.esp + 4) % 16 != 0) ++log.misalignedEntries;
}

// ---- Handlers of the game's routines ----------------------------------------------------

void OnPlayerLookup(SavedRegs& r) {
    Record(Host().seen.playerLookup, r, 1);
    r.eax = Host().script.player;
}

void OnPadLookup(SavedRegs& r) {
    Record(Host().seen.padLookup, r, 1);
    r.eax = Host().script.pad;
}

void OnPadQueryA(SavedRegs& r) { Record(Host().seen.padQueryA, r, 0); r.SetAl(Host().script.padQueryA); }
void OnPadQueryB(SavedRegs& r) { Record(Host().seen.padQueryB, r, 0); r.SetAl(Host().script.padQueryB); }
void OnPadBusy(SavedRegs& r) { Record(Host().seen.padGetTarget, r, 0); r.SetAl(Host().script.padGetTarget); }

void OnSetWeaponSlot(SavedRegs& r) {
    Record(Host().seen.setWeaponSlot, r, 1);
    Host().seen.setWeaponSlotArgs.push_back(r.Arg(0));
    // The game switches the current slot of the character it was called on.
    if (r.ecx != 0 && r.Arg(0) <= 12) At<std::uint8_t>(r.ecx + player::CurrentSlot) = static_cast<std::uint8_t>(r.Arg(0));
}

void OnUnlimitedAmmo(SavedRegs& r) { Record(Host().seen.getPercentageProgress, r, 0); }
void OnSlowMotionVeto(SavedRegs& r) { Record(Host().seen.isPlayerOnAMission, r, 0); r.SetAl(Host().script.isPlayerOnAMission); }
void OnSlowMotionQuery(SavedRegs& r) { Record(Host().seen.slowMotionQuery, r, 1); r.SetAl(Host().script.slowMotionQuery); }
void OnEmptyWeaponCheck(SavedRegs& r) { Record(Host().seen.emptyWeaponCheck, r, 1); r.eax = static_cast<std::uint32_t>(Host().script.emptyWeaponCheck); }
void OnWeaponSwitchCheck(SavedRegs& r) { Record(Host().seen.weaponSwitchCheck, r, 0); r.SetAl(Host().script.weaponSwitchCheck); }
void OnWeaponIconDraw(SavedRegs& r) { Record(Host().seen.weaponIconDraw, r, 4); }
void OnLights(SavedRegs& r) { Record(Host().seen.lights, r, 4); }
void OnMouseCentre(SavedRegs& r) { Record(Host().seen.mouseCentre, r, 0); }
void OnClearSimButtons(SavedRegs& r) { Record(Host().seen.clearSimButtons, r, 0); }
void OnRenderStateSet(SavedRegs& r) { Record(Host().seen.renderStateSet, r, 2); r.eax = 1; }
void OnFrameLimiter(SavedRegs&) { ++Host().seen.frameLimiterWaits; }
void OnAlreadyRunning(SavedRegs& r) { Record(Host().seen.alreadyRunning, r, 0); r.eax = 0; }

// CWeaponInfo::GetWeaponInfo: a record for any weapon.
std::uint8_t gWeaponInfoRecord[0x70];
void OnWeaponInfo(SavedRegs& r) {
    Record(Host().seen.weaponInfo, r, 2);
    r.eax = AddressOf(gWeaponInfoRecord);
}
void OnWeaponAmmoDraw(SavedRegs& r) { Record(Host().seen.weaponAmmoDraw, r, 4); }
// The maximum health of the player in focus (the byte at 0xB7CD74).
std::uint32_t MaxHealthOf(std::uint32_t focus) {
    const HostScript& s = Host().script;
    return s.maxHealth[(focus & 0xFF) != 0 ? 1 : 0];
}

// The player's wanted level, or 0 without a player or wanted record.
std::uint32_t WantedLevel() {
    const std::uint32_t who = Host().script.player;
    if (who == 0) return 0;
    const std::uint32_t block = At<std::uint32_t>(who + player::WantedBlockPointer);
    const std::uint32_t record = block ? At<std::uint32_t>(block) : 0;
    return record ? At<std::uint32_t>(record + WantedLevelOffset) : 0;
}

// 0x588B60 (cdecl): the player in focus, a y position and an offset in rows.
void OnStarRowY(SavedRegs& r) {
    Record(Host().seen.getYPosBasedOnHealth, r, 3);
    Host().seen.getYPosBasedOnHealthAnswer = GetYPosBasedOnHealth(r.FloatArg(1), static_cast<std::int32_t>(r.Arg(2)),
                                          Host().script.screenHeight, MaxHealthOf(r.Arg(0)));
}
void OnTwoDStep(SavedRegs& r) { Record(Host().seen.twoDStep, r, 0); }
void OnDrawHud(SavedRegs& r) { Record(Host().seen.drawHud, r, 0); }

// The HUD routine works out where its clock and money go on this screen.
void OnHudRoutine(SavedRegs& r) {
    Record(Host().seen.hudRoutine, r, 0);
    const HostScript& s = Host().script;
    HostObservations& o = Host().seen;
    o.clockY = GameClockY(s.screenHeight);
    o.moneyY = GameMoneyY(s.screenHeight, MaxHealthOf(At<std::uint8_t>(HostWorldPlayerInFocus)));
}

// The star routine: its row on this screen, and stars only while the player is wanted.
void OnStarRoutine(SavedRegs&) {
    const HostScript& s = Host().script;
    HostObservations& o = Host().seen;
    ++o.starRoutine.calls;
    o.starY = GameStarY(s.screenHeight, MaxHealthOf(At<std::uint8_t>(HostWorldPlayerInFocus)));
    o.starsShown = WantedLevel() != 0 ? s.stars : 0;
}
void OnFrameStep(SavedRegs& r) { ++Host().seen.frameStep.calls; (void)r; }

// CPad::UpdatePads (static, no object): last frame's state moves back, this frame's comes
// from the script.
void OnUpdatePads(SavedRegs& r) {
    Record(Host().seen.updatePads, r, 0);
    Host().seen.stepTimeScale = At<float>(HostTimerTimeScale);
    const HostScript& s = Host().script;
    std::memcpy(&At<std::uint8_t>(PadRecord + pad::StateSize), &At<std::uint8_t>(PadRecord), pad::StateSize);
    std::memcpy(&At<std::uint8_t>(PadRecord), s.padStates, pad::StateSize);
    std::memcpy(&At<std::uint8_t>(HostPadOldMouseControllerState), &At<std::uint8_t>(HostPadNewMouseControllerState), MouseSize);
    std::memcpy(&At<std::uint8_t>(HostPadNewMouseControllerState), s.mouse, MouseSize);
    if (s.keyboardByte != 0) At<std::uint8_t>(KeyStateTemp) = s.keyboardByte;
}

// What the rest of the frame step sees once the controller's site has returned.
void OnStepInput(SavedRegs&) {
    HostObservations& o = Host().seen;
    std::memcpy(o.stepPadStates, &At<std::uint8_t>(PadRecord), pad::StatesSize);
    std::memcpy(o.stepMouse, &At<std::uint8_t>(HostPadNewMouseControllerState), MouseSize);
    std::memcpy(o.stepMouseOld, &At<std::uint8_t>(HostPadOldMouseControllerState), MouseSize);
    o.stepEscapeWords[0] = At<std::uint16_t>(HostPadTempKeyStateEsc);
    o.stepEscapeWords[1] = At<std::uint16_t>(HostPadNewKeyStateEsc);
    o.stepBWords[0] = At<std::uint16_t>(PadRecord + pad::ButtonCircle);
    o.stepBWords[1] = At<std::uint16_t>(PadRecord + pad::OldButtonCircle);
    o.stepKeyNew = At<std::uint8_t>(KeyStateNew);
    o.stepKeyOld = At<std::uint8_t>(KeyStateOld);
}

// ---- The game's text queue ----------------------------------------------------------------
// CFont::PrintString queues; CFont::RenderFontBuffer draws the queue and empties it, called
// when a string does not fit any more and by CFont::DrawFonts at the end of the 2D step.
// The game's buffer (0xC716B0 to 0xC71AA0) holds 1008 bytes; here a string takes its
// characters and a 48-byte record of the font's state.
constexpr std::size_t FontQueueBytes = 1008, FontQueueRecord = 48;

// The font's state the next print is laid out with (CFont's orientation and scale).
TextAlign gAlign = TextAlign::Left;
std::uint32_t gSize = 1;

std::size_t QueuedBytes() {
    std::size_t bytes = 0;
    for (const QueuedText& t : Host().seen.fontQueue) bytes += FontQueueRecord + t.text.size() + 1;
    return bytes;
}

void DrawQueuedText(const std::vector<QueuedText>& queue);

void RenderQueue(std::uint32_t returnAddress) {
    HostObservations& o = Host().seen;
    FontRender render;
    render.returnAddress = returnAddress;
    for (const QueuedText& t : o.fontQueue) render.texts.push_back(t.text);
    const std::uint32_t device = At<std::uint32_t>(HostDevicePointer);
    if (device != 0 && Host().deviceCallCount)
        render.deviceCalls = Host().deviceCallCount(reinterpret_cast<void*>(static_cast<std::uintptr_t>(device)));
    o.fontRenders.push_back(render);
    if (Host().script.drawGameText && o.sceneOpen) DrawQueuedText(o.fontQueue);
    o.fontQueue.clear();
}

// 0x719840 (cdecl, no arguments).
void OnRenderFontBuffer(SavedRegs& r) { RenderQueue(r.ReturnAddress()); }

void OnPrint(SavedRegs& r) {
    Record(Host().seen.print, r, 3);
    PrintCall call;
    call.site = r.ReturnAddress() - 5;
    call.x = r.FloatArg(0);
    call.y = r.FloatArg(1);
    const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(r.Arg(2)));
    call.text = text ? std::string(text, strnlen(text, 256)) : std::string();
    call.edi = r.edi;
    call.colour = At<std::uint32_t>(HostTextColour);
    Host().seen.prints.push_back(call);
    QueuedText queued{call.x, call.y, call.text, call.colour, gAlign, gSize};
    if (QueuedBytes() + FontQueueRecord + queued.text.size() + 1 > FontQueueBytes) RenderQueue(HostPrintString);
    Host().seen.fontQueue.push_back(queued);
}

// The font's orientation before the game's prints: the clock, money and stars right-aligned
// (as the game sets them), the help text left, the zone's name right and large, the
// subtitles centred. The places of the last three are worked out from the screen here, about
// where the game puts them, on its 640 x 448 grid.
float GridX(float x) { return x * float(Host().script.screenWidth) / 640.0f; }
float GridY(float y) { return y * float(Host().script.screenHeight) / 448.0f; }
float gHelpX, gHelpY, gZoneX, gZoneY, gSubtitleX, gSubtitleY;

void OnAlignRight(SavedRegs&) { gAlign = TextAlign::Right, gSize = 1; }
void OnHelpTextStyle(SavedRegs&) {
    gAlign = TextAlign::Left, gSize = 1;
    gHelpX = GridX(32.0f), gHelpY = GridY(20.0f);
    At<std::uint32_t>(HostTextColour) = 0xFFE1E1E1u;
}
void OnZoneNameStyle(SavedRegs&) {
    gAlign = TextAlign::Right, gSize = 2;
    gZoneX = float(Host().script.screenWidth) - GridX(32.0f);
    gZoneY = float(Host().script.screenHeight) - GridY(104.0f);
    At<std::uint32_t>(HostTextColour) = 0xFFC0A07Au;  // the zone's pale blue, RGBA bytes
}
void OnSubtitleStyle(SavedRegs&) {
    gAlign = TextAlign::Centre, gSize = 1;
    gSubtitleX = float(Host().script.screenWidth) / 2.0f;
    gSubtitleY = float(Host().script.screenHeight) - GridY(68.0f);
    At<std::uint32_t>(HostTextColour) = 0xFFE1E1E1u;
}

// The star routine prints lit stars in colour and the others in black.
void OnStarColour(SavedRegs& r) {
    gAlign = TextAlign::Right, gSize = 1;
    At<std::uint32_t>(HostTextColour) = r.edi < Host().script.litStars ? 0xFFC8A03Cu : 0xFF000000u;
}

void OnBlinkTest(SavedRegs& r) {
    std::vector<bool>& shown = Host().seen.blinkShown;
    if (shown.size() <= r.edi) shown.resize(r.edi + 1);
    shown[r.edi] = !r.ZeroFlag();
}

// The game draws its scene and HUD between BeginScene and EndScene, then presents, as long
// as its device is operational.
using DeviceMethod = long(__stdcall*)(void* device);
using PresentMethod = long(__stdcall*)(void* device, const void*, const void*, void*, const void*);

void* OperationalDevice() {
    void* device = reinterpret_cast<void*>(static_cast<std::uintptr_t>(At<std::uint32_t>(HostDevicePointer)));
    if (!device) return nullptr;
    void** table = *static_cast<void***>(device);
    return reinterpret_cast<DeviceMethod>(table[3])(device) == 0 ? device : nullptr;  // TestCooperativeLevel
}

// The world: stripes filled into the render target with ColorFill, as a game clears and
// draws its scene before the 2D stuff.
void DrawWorld(void* device, const HostScript& script) {
    using GetRenderTargetMethod = long(__stdcall*)(void* device, std::uint32_t index, void** surface);
    using ColorFillMethod = long(__stdcall*)(void* device, void* surface, const RECT* rect, std::uint32_t colour);
    using GetDescMethod = long(__stdcall*)(void* surface, std::uint32_t* desc);  // D3DSURFACE_DESC
    using ReleaseMethod = unsigned long(__stdcall*)(void* object);
    void** table = *static_cast<void***>(device);
    void* target = nullptr;
    if (reinterpret_cast<GetRenderTargetMethod>(table[38])(device, 0, &target) != 0 || !target) return;
    void** surfaceTable = *static_cast<void***>(target);
    std::uint32_t desc[8] = {};  // format, type, usage, pool, multisample, quality, width, height
    reinterpret_cast<GetDescMethod>(surfaceTable[12])(target, desc);
    const auto fill = reinterpret_cast<ColorFillMethod>(table[35]);
    fill(device, target, nullptr, script.worldDark);
    for (std::uint32_t x = 0; x < desc[6]; x += 2 * script.worldStripe) {
        const RECT stripe{LONG(x), 0, LONG(std::min(x + script.worldStripe, desc[6])), LONG(desc[7])};
        fill(device, target, &stripe, script.worldLight);
    }
    reinterpret_cast<ReleaseMethod>(surfaceTable[2])(target);
}

// The queued strings, filled into the render target in the order they were queued.
void DrawQueuedText(const std::vector<QueuedText>& queue) {
    using GetRenderTargetMethod = long(__stdcall*)(void* device, std::uint32_t index, void** surface);
    using ReleaseMethod = unsigned long(__stdcall*)(void* object);
    void* device = OperationalDevice();
    if (!device || queue.empty()) return;
    void** table = *static_cast<void***>(device);
    void* target = nullptr;
    if (reinterpret_cast<GetRenderTargetMethod>(table[38])(device, 0, &target) != 0 || !target) return;
    for (const QueuedText& text : queue) FillQueuedText(device, target, text, Host().script.screenHeight);
    reinterpret_cast<ReleaseMethod>((*static_cast<void***>(target))[2])(target);
}

void OnBeginScene(SavedRegs&) {
    Host().seen.sceneOpen = false;
    if (void* device = OperationalDevice()) {
        Host().seen.sceneOpen = reinterpret_cast<DeviceMethod>((*static_cast<void***>(device))[41])(device) == 0;
        if (Host().seen.sceneOpen && Host().script.worldStripe != 0) DrawWorld(device, Host().script);
    }
}

// RsCameraShowRaster (cdecl, the camera): EndScene and Present.
void OnShowRaster(SavedRegs& r) {
    Record(Host().seen.showRaster, r, 1);
    if (!Host().seen.sceneOpen) return;
    void* device = reinterpret_cast<void*>(static_cast<std::uintptr_t>(At<std::uint32_t>(HostDevicePointer)));
    if (!device) return;
    void** table = *static_cast<void***>(device);
    reinterpret_cast<DeviceMethod>(table[42])(device);
    reinterpret_cast<PresentMethod>(table[17])(device, nullptr, nullptr, nullptr, nullptr);
    Host().seen.sceneOpen = false;
}

void Keep(SiteRegisters& to, const SavedRegs& r) {
    to.eflags = r.eflags;
    to.edi = r.edi, to.esi = r.esi, to.ebp = r.ebp, to.esp = r.esp;
    to.ebx = r.ebx, to.edx = r.edx, to.ecx = r.ecx, to.eax = r.eax;
}

void OnEmptyWeaponBefore(SavedRegs& r) { Keep(Host().seen.emptyWeaponBefore, r); }
void OnEmptyWeaponAfter(SavedRegs& r) { Keep(Host().seen.emptyWeaponAfter, r); }
void OnWeaponSwitchBefore(SavedRegs& r) { Keep(Host().seen.weaponSwitchBefore, r); }
void OnWeaponSwitchAfter(SavedRegs& r) { Keep(Host().seen.weaponSwitchAfter, r); }
void OnGuardJumpBefore(SavedRegs& r) { Keep(Host().seen.guardJumpBefore, r); }

void OnGuardJumpLanded(SavedRegs& r) {
    Keep(Host().seen.guardJumpLanded, r);
    Host().seen.guardRegistersKept = r.ebx == 0xB0B0B0B0u && r.ecx == 0xC0C0C0C0u &&
                                     r.edx == 0xD0D0D0D0u && r.edi == 0xE0E0E0E0u &&
                                     r.esi == Host().script.player;
}

// ---- Building blocks ------------------------------------------------------------------

void Prologue(X86Code& c) {
    // push ebp; mov ebp,esp; push ebx; push esi; push edi; then a stack that is 8 modulo
    // 16, as the game's compiler leaves it: every call made from here enters its callee
    // aligned to 4 bytes but not to 16.
    c.Push(Reg::Ebp).Mov(Reg::Ebp, Reg::Esp).Push(Reg::Ebx).Push(Reg::Esi).Push(Reg::Edi);
    c.AndEsp(-16).SubEsp(8);
}

void Epilogue(X86Code& c) {
    c.LeaEspFromEbp(-12).Pop(Reg::Edi).Pop(Reg::Esi).Pop(Reg::Ebx).Pop(Reg::Ebp).Ret();
}

// Continues the code at `address`, jumping over the gap when there is one.
void FlowTo(X86Code& c, std::uint32_t address) {
    if (c.Here() == address) return;
    c.Jmp(address);
    c.PadTo(address);
}

// Continues at `address`: through NOPs that run over a short gap, a jump over a long one.
void MoveTo(X86Code& c, std::uint32_t address) {
    if (c.Here() > address) {
        std::fprintf(stderr, "sim: code at 0x%08X runs past 0x%08X\n", c.Here(), address);
        std::abort();
    }
    if (address - c.Here() <= 16) c.Nops(address - c.Here());
    else FlowTo(c, address);
}

void Expect(const X86Code& c, std::uint32_t address) {
    if (c.Here() != address) {
        std::fprintf(stderr, "sim: layout expected 0x%08X, at 0x%08X\n", address, c.Here());
        std::abort();
    }
}

// fld dword [HudWidthScale] at the index-th place the widescreen fix rewrites (the pointer
// at +2), the value kept in the observations: fstp dword [hudScales[index]].
void ScaleRead(X86Code& c, std::uint32_t index) {
    MoveTo(c, HudScaleReads[index]);
    c.FldMem(HudWidthScale);
    c.Raw({0xD9, 0x1D}).Dword(AddressOf(&Host().seen.hudScales[index]));
}

std::uint32_t PaddingFor(std::uint32_t argCount) { return (16 - (4 * argCount) % 16) % 16; }

// A call with stack arguments inside a routine whose stack is 8 modulo 16: the padding
// and the pushes end exactly at `site`, where the E8 call is; the caller removes them.
void CallAt(X86Code& c, std::uint32_t site, std::uint32_t callee, std::uint32_t argCount,
            const std::function<void(X86Code&)>& pushArgs) {
    const std::uint32_t pad = PaddingFor(argCount);
    X86Code probe(0);
    if (pad) probe.SubEsp(static_cast<std::int32_t>(pad));
    pushArgs(probe);
    FlowTo(c, site - probe.Size());
    if (pad) c.SubEsp(static_cast<std::int32_t>(pad));
    pushArgs(c);
    if (c.Here() != site) std::abort();
    c.Call(callee);
    if (pad + 4 * argCount) c.AddEsp(static_cast<std::int32_t>(pad + 4 * argCount));
}

// A small routine of its own around one site: prologue, register set-up and arguments
// ending exactly at `site`, then `body` from the site on (which ends the routine).
// Returns the routine's entry.
std::uint32_t Fragment(std::uint32_t site, std::uint32_t argCount,
                       const std::function<void(X86Code&)>& setup,
                       const std::function<void(X86Code&)>& body) {
    const auto prelude = [&](X86Code& c) {
        Prologue(c);
        const std::uint32_t extra = PaddingFor(argCount);
        if (extra) c.SubEsp(static_cast<std::int32_t>(extra));
        setup(c);
    };
    X86Code probe(0);
    prelude(probe);
    X86Code code(site - probe.Size());
    prelude(code);
    if (code.Here() != site) std::abort();
    body(code);
    WriteCode(code);
    return code.Origin();
}

// A routine of the game that only reports its call: `leading` bytes first (the code words
// the plug-in verifies), then the handler, then the return.
void StandIn(std::uint32_t address, std::initializer_list<std::uint8_t> leading,
             HandlerFn handler, std::uint16_t popBytes, std::uint32_t floatResult = 0) {
    X86Code c(address);
    c.Raw(leading);
    CallHandler(c, handler);
    if (floatResult) c.FldMem(floatResult);
    c.Ret(popBytes);
    WriteCode(c);
}

// ---- The game's routines ----------------------------------------------------------------

// The weapon icon routine stores the texture filter it draws with: mov eax,[esp+4], then
// mov byte [filter], imm8 with the imm8 at 0x58D7DA.
void LayDownWeaponIconDraw() {
    X86Code c(HostHudDrawWeaponIcon);
    c.Raw({0x8B, 0x44, 0x24, 0x04});
    c.MovMemImm8(AddressOf(&Host().seen.iconFilter), IconFilterLinear);
    Expect(c, IconFilterByte + 1);
    CallHandler(c, OnWeaponIconDraw);
    c.Ret();
    WriteCode(c);
}

// CPad::UpdatePads: the pads and the mouse read (the handler), the call at 0x541DEB, then the
// keyboard's states moved as the game moves them: new to old, the one just read to new.
void LayDownUpdatePads() {
    X86Code c(HostUpdatePads);
    CallHandler(c, OnUpdatePads);
    Expect(c, SiteClearSimButtons);
    c.Call(ClearSimButtons);
    MoveTo(c, KeyCopyCount - 2);
    c.Push(Reg::Esi).Push(Reg::Edi);
    c.MovImm(Reg::Ecx, KeyStateDwords).MovImm(Reg::Esi, KeyStateNew).MovImm(Reg::Edi, KeyStateOld);
    Expect(c, KeyCopyNewToOld);
    c.Raw({0xF3, 0xA5});  // rep movsd
    c.MovImm(Reg::Ecx, KeyStateDwords).MovImm(Reg::Esi, KeyStateTemp).MovImm(Reg::Edi, KeyStateNew);
    Expect(c, KeyCopyTempToNew);
    c.Raw({0xF3, 0xA5});
    c.Pop(Reg::Edi).Pop(Reg::Esi).Ret();
    WriteCode(c);
}

// push value; push state; mov eax,[engine]; call [eax+20h] (at `site`); add esp,8.
void RenderStateAt(X86Code& c, std::uint32_t site, std::uint8_t state, std::uint8_t value) {
    X86Code probe(0);
    probe.Raw({0x6A, value, 0x6A, state}).MovFromMem(Reg::Eax, EngineInstance);
    MoveTo(c, site - probe.Size());
    c.Raw({0x6A, value, 0x6A, state}).MovFromMem(Reg::Eax, EngineInstance);
    Expect(c, site);
    c.Raw({0xFF, 0x50, 0x20}).AddEsp(8);
}

// CHud::DrawCrossHairs, as far as other mods write into it: three render-state calls through
// the engine's table and the weapon-info call.
void LayDownCrosshairs() {
    X86Code c(Crosshairs);
    Prologue(c);
    RenderStateAt(c, RenderStateCalls[0], 8, 0);  // z-write off
    MoveTo(c, SiteWeaponInfo - 4);
    c.Raw({0x6A, 0x01, 0x6A, 0x22});  // skill 1, the sniper rifle
    Expect(c, SiteWeaponInfo);
    c.Call(WeaponInfo).AddEsp(8);
    RenderStateAt(c, RenderStateCalls[1], 8, 1);
    RenderStateAt(c, RenderStateCalls[2], 6, 1);
    Epilogue(c);
    c.PadTo(HostHudDrawPlayerInfo);
    WriteCode(c);
}

// WinMain as far as the call at 0x74872D; what its callee answered is kept.
void LayDownWinMain() {
    X86Code c(WinMain);
    Prologue(c);
    FlowTo(c, SiteAlreadyRunning);
    c.Call(AlreadyRunning);
    c.MovToMem(AddressOf(&Host().seen.startAnswer), Reg::Eax);
    Epilogue(c);
    WriteCode(c);
}

void LayDownLeafRoutines() {
    HostScript& s = Host().script;
    StandIn(HostFindPlayerPed, {0x8B, 0x44, 0x24, 0x04}, OnPlayerLookup, 0);  // mov eax,[esp+4]
    StandIn(HostPadGetPad, {}, OnPadLookup, 0);
    StandIn(HostPadCycleWeaponRightJustDown, {}, OnPadQueryA, 0);
    StandIn(HostPadCycleWeaponLeftJustDown, {}, OnPadQueryB, 0);
    StandIn(HostPadGetTarget, {}, OnPadBusy, 0);
    StandIn(HostPlayerPedMakeChangesForNewWeapon, {}, OnSetWeaponSlot, 4);
    StandIn(HostStatsGetPercentageProgress, {}, OnUnlimitedAmmo, 0, AddressOf(&s.percentageProgress));
    StandIn(HostIsPlayerOnAMission, {}, OnSlowMotionVeto, 0);
    StandIn(HostTimerGetIsSlowMotionActive, {}, OnSlowMotionQuery, 0);
    StandIn(HostPadGetWeapon, {}, OnEmptyWeaponCheck, 4);
    StandIn(HostCameraUsing1stPersonWeaponMode, {}, OnWeaponSwitchCheck, 0);
    LayDownWeaponIconDraw();
    StandIn(HostHudDrawAmmo, {}, OnWeaponAmmoDraw, 0);
    StandIn(HostPrintString, {}, OnPrint, 0);
    StandIn(HostRenderFontBuffer, {}, OnRenderFontBuffer, 0);
    X86Code drawFonts(HostDrawFonts);  // the rest of what DrawFonts does is not modelled
    drawFonts.Call(HostRenderFontBuffer).Ret();
    WriteCode(drawFonts);
    StandIn(HostHudGetYPosBasedOnHealth, {}, OnStarRowY, 0, AddressOf(&Host().seen.getYPosBasedOnHealthAnswer));
    LayDownUpdatePads();
    StandIn(ClearSimButtons, {}, OnClearSimButtons, 0);
    StandIn(Lights, {}, OnLights, 0);
    StandIn(MouseCentre, {}, OnMouseCentre, 0);
    StandIn(ShowRaster, {}, OnShowRaster, 0);
    StandIn(WeaponInfo, {}, OnWeaponInfo, 0);
    StandIn(RenderStateSet, {}, OnRenderStateSet, 0);
    StandIn(AlreadyRunning, {}, OnAlreadyRunning, 0);
    // push esi; mov esi,ecx; movzx eax,byte [esi+4]; pop esi; ret — verified, never called.
    X86Code probe(CodeWordImageProbe);
    probe.Raw({0x56, 0x8B, 0xF1, 0x0F, 0xB6, 0x46, 0x04, 0x5E, 0xC3});
    WriteCode(probe);
}

// The five calls of the slow-motion query, each followed by "test al,al".
std::uint32_t SlowMotionFragment(std::uint32_t index) {
    std::uint32_t* seen = &Host().seen.slowMotionSeen[index];
    return Fragment(SiteSlowMotion[index], 1,
        [index](X86Code& c) { c.MovImm(Reg::Ecx, 0x5150u + index).PushImm(index); },
        [seen](X86Code& c) {
            c.Call(HostTimerGetIsSlowMotionActive).TestAl();
            c.Raw({0x0F, 0xB6, 0xC0});  // movzx eax,al
            c.MovToMem(AddressOf(seen), Reg::Eax);
            Epilogue(c);
        });
}

// A pad query on the pad record in ECX; the byte result is kept.
std::uint32_t PadQueryFragment(std::uint32_t site, std::uint32_t callee, std::uint32_t* seen) {
    return Fragment(site, 0,
        [](X86Code& c) { c.MovFromMem(Reg::Ecx, AddressOf(&Host().script.pad)); },
        [=](X86Code& c) {
            c.Call(callee).Raw({0x0F, 0xB6, 0xC0});  // movzx eax,al
            c.MovToMem(AddressOf(seen), Reg::Eax);
            Epilogue(c);
        });
}

// 0x68628E: push player; mov ecx,object; call; test eax,eax.
std::uint32_t EmptyWeaponFragment() {
    return Fragment(SiteGuardA, 1,
        [](X86Code& c) {
            // Marks in the registers the game keeps across the call.
            c.MovImm(Reg::Ebx, 0xB1B1B1B1u).MovImm(Reg::Esi, 0x51515151u).MovImm(Reg::Edi, 0xE1E1E1E1u);
            c.PushMem(AddressOf(&Host().script.player)).MovImm(Reg::Ecx, GuardObject);
            CallHandler(c, OnEmptyWeaponBefore);
        },
        [](X86Code& c) {
            c.Call(HostPadGetWeapon).Test(Reg::Eax, Reg::Eax);
            c.MovToMem(AddressOf(&Host().seen.emptyWeaponSeen), Reg::Eax);
            CallHandler(c, OnEmptyWeaponAfter);
            Epilogue(c);
        });
}

// 0x60F259: ESI = player, ECX = object; call; test al,al; jz +0x13.
std::uint32_t WeaponSwitchFragment() {
    const std::uint32_t branch = AddressOf(&Host().seen.weaponSwitchBranch);
    return Fragment(SiteGuardB, 0,
        [](X86Code& c) {
            c.MovImm(Reg::Ebx, 0xB2B2B2B2u).MovImm(Reg::Edi, 0xE2E2E2E2u);
            c.MovFromMem(Reg::Esi, AddressOf(&Host().script.player)).MovImm(Reg::Ecx, GuardObject);
            CallHandler(c, OnWeaponSwitchBefore);
        },
        [branch](X86Code& c) {
            c.Call(HostCameraUsing1stPersonWeaponMode).TestAl().Jcc8(Cond::Equal, 0x13);
            const std::uint32_t zeroPath = c.Here() + 0x13;
            c.MovMemImm8(branch, 1);
            const Fixup toEnd = c.JmpForward();
            c.PadTo(zeroPath);
            c.MovMemImm8(branch, 2);
            c.Bind(toEnd);
            CallHandler(c, OnWeaponSwitchAfter);
            Epilogue(c);
        });
}

// 0x60DA1D: test eax,eax; jg 0x60DBBC — with ESI = player and the other registers holding
// marks that must survive whatever stands in for the jump.
std::uint32_t GuardJumpFragment() {
    const std::uint32_t branch = AddressOf(&Host().seen.guardJumpBranch);
    X86Code taken(GuardJumpTaken);
    taken.MovMemImm8(branch, 2);
    CallHandler(taken, OnGuardJumpLanded);
    const std::uint32_t epilogue = taken.Here();
    Epilogue(taken);
    WriteCode(taken);
    return Fragment(SiteGuardTest, 0,
        [](X86Code& c) {
            c.MovFromMem(Reg::Esi, AddressOf(&Host().script.player));
            c.MovFromMem(Reg::Eax, AddressOf(&Host().script.guardTestValue));
            c.MovImm(Reg::Ebx, 0xB0B0B0B0u).MovImm(Reg::Ecx, 0xC0C0C0C0u);
            c.MovImm(Reg::Edx, 0xD0D0D0D0u).MovImm(Reg::Edi, 0xE0E0E0E0u);
            CallHandler(c, OnGuardJumpBefore);
        },
        [=](X86Code& c) {
            c.Test(Reg::Eax, Reg::Eax).Jcc(Cond::Greater, GuardJumpTaken);
            if (c.Here() != GuardJumpNotTaken) std::abort();
            c.MovMemImm8(branch, 1);
            CallHandler(c, OnGuardJumpLanded);
            c.Jmp(epilogue);
        });
}

// The game's frame step: the input read through 0x53BEE6, then the rest of the step.
void LayDownFrameStep() {
    std::uint32_t parts[10];
    std::uint32_t n = 0;
    parts[n++] = PadQueryFragment(SitePadA, HostPadCycleWeaponRightJustDown, &Host().seen.padQueryASeen);
    parts[n++] = PadQueryFragment(SitePadB, HostPadCycleWeaponLeftJustDown, &Host().seen.padQueryBSeen);
    parts[n++] = EmptyWeaponFragment();
    parts[n++] = WeaponSwitchFragment();
    parts[n++] = GuardJumpFragment();
    for (std::uint32_t i = 0; i < 5; ++i) parts[n++] = SlowMotionFragment(i);

    X86Code c(HostGameProcess);
    // 6 bytes, B9 imm32 and 56: a mark in ECX, which the static HostUpdatePads does not read.
    c.MovImm(Reg::Ecx, StepEcxMark).Push(Reg::Esi);
    if (c.Here() != SiteController) std::abort();
    c.Call(HostUpdatePads);
    c.Push(Reg::Ebp).Mov(Reg::Ebp, Reg::Esp).AndEsp(-16).SubEsp(8);
    CallHandler(c, OnFrameStep);
    CallHandler(c, OnStepInput);
    for (std::uint32_t i = 0; i < n; ++i) c.Call(parts[i]);
    c.Mov(Reg::Esp, Reg::Ebp).Pop(Reg::Ebp).Pop(Reg::Esi).Ret();
    WriteCode(c);
}

// The HUD routine holding the clock, money and weapon-display calls, with the HUD's width
// scale read where the widescreen fix rewrites its pointer, between the calls' pushes.
void LayDownHudRoutine() {
    HostScript& s = Host().script;
    HostObservations& o = Host().seen;
    X86Code c(HostHudDrawPlayerInfo);
    c.Raw({0x81, 0xEC, 0xA0, 0x01, 0x00, 0x00});  // sub esp,0x1A0
    Prologue(c);
    CallHandler(c, OnHudRoutine);
    CallHandler(c, OnAlignRight);
    // A print of three arguments (stack padded to 16): text and y pushed before the scale's
    // read, x after it, right before the call.
    const auto print = [&](std::uint32_t site, std::uint32_t scale, char* text, float* x, float* y) {
        MoveTo(c, HudScaleReads[scale] - 14);
        c.SubEsp(4).PushImm(AddressOf(text)).PushMem(AddressOf(y));
        ScaleRead(c, scale);
        MoveTo(c, site - 6);
        c.PushMem(AddressOf(x));
        Expect(c, site);
        c.Call(HostPrintString).AddEsp(16);
    };
    ScaleRead(c, 0);
    print(SiteClock, 1, s.clockText, &s.clockX, &o.clockY);
    ScaleRead(c, 2);
    print(SiteMoney, 3, s.moneyText, &s.moneyX, &o.moneyY);
    // The weapon display's four calls, each with four arguments (the first pushed last).
    const auto push = [&](std::uint32_t i, std::uint32_t arg) {
        const std::uint32_t values[4] = {10 + i, 20 + i, 30 + i, FloatBits(1.0f)};
        c.PushImm(values[arg]);
    };
    const auto call = [&](std::uint32_t i) {
        Expect(c, SiteWeaponHud[i]);
        c.Call(i < 2 ? HostHudDrawWeaponIcon : HostHudDrawAmmo).AddEsp(16);
    };
    MoveTo(c, HudScaleReads[4] - 15);
    push(0, 3), push(0, 2), push(0, 1);
    ScaleRead(c, 4);
    MoveTo(c, SiteWeaponHud[0] - 5);
    push(0, 0), call(0);
    ScaleRead(c, 5);
    push(1, 3), push(1, 2), push(1, 1);
    ScaleRead(c, 6);
    ScaleRead(c, 7);
    push(1, 0), call(1);
    for (std::uint32_t i = 2; i < 4; ++i) {
        ScaleRead(c, 6 + i);
        MoveTo(c, SiteWeaponHud[i] - 20);
        push(i, 3), push(i, 2), push(i, 1), push(i, 0), call(i);
    }
    c.LeaEspFromEbp(-12).Pop(Reg::Edi).Pop(Reg::Esi).Pop(Reg::Ebx).Pop(Reg::Ebp);
    c.AddEsp(0x1A0).Ret();
    c.PadTo(HostHudDraw);
    WriteCode(c);
}

// The star routine: for each star (index in EDI) the two blink tests, then the print.
void LayDownStarRoutine() {
    HostScript& s = Host().script;
    X86Code c(HostHudDrawWanted);
    c.Raw({0x83, 0xEC, 0x4C, 0x53});  // sub esp,0x4C; push ebx
    c.Push(Reg::Ebp).Mov(Reg::Ebp, Reg::Esp).Push(Reg::Esi).Push(Reg::Edi);
    c.AndEsp(-16).SubEsp(8);
    CallHandler(c, OnStarRoutine);
    c.XorSelf(Reg::Edi);
    const std::uint32_t loop = c.Here();
    c.CmpWithMem(Reg::Edi, AddressOf(&Host().seen.starsShown));
    const Fixup done = c.JccForward(Cond::AboveOrEqual);
    const std::uint8_t blinkTest[7] = {0xF6, 0x05, 0x4C, 0xCB, 0xB7, 0x00, 0x04};
    FlowTo(c, SiteBlink[0]);
    c.Raw(blinkTest, 7);
    CallHandler(c, OnBlinkTest);
    FlowTo(c, SiteBlink[1]);
    c.Raw(blinkTest, 7);
    CallHandler(c, OnStarColour);
    CallAt(c, SiteStarPrint, HostPrintString, 3, [&](X86Code& k) {
        k.PushImm(AddressOf("]")).PushMem(AddressOf(&Host().seen.starY)).PushMem(AddressOf(&s.starX));
    });
    ScaleRead(c, 10);  // the next star's place
    c.IncReg(Reg::Edi).Jmp(loop);
    c.Bind(done);
    c.LeaEspFromEbp(-8).Pop(Reg::Edi).Pop(Reg::Esi).Pop(Reg::Ebp).Pop(Reg::Ebx);
    c.AddEsp(0x4C).Ret();
    WriteCode(c);
}

// One frame of the game, entered with a stack 12 modulo 16 (MainLoopFrame): the frame
// limiter, the frame step, the lights, then between BeginScene and EndScene the 3D scene (the
// world's stripes, drawn at BeginScene) and the 2D step with the HUD inside it, then the
// frame shown. The limiter leaves two words on the stack that the lights call's clean-up
// takes with it (add esp,0x14 and pop ecx), so skipping the limiter means changing both.
void LayDownIdle() {
    X86Code c(HostIdle);
    c.Push(Reg::Ebx).Push(Reg::Esi).Push(Reg::Edi);
    Expect(c, IdleLimiterStart);
    c.Raw({0x6A, 0x0E});  // push 14: the limiter's wait in milliseconds
    CallHandler(c, OnFrameLimiter);
    c.Push(Reg::Eax);     // its time stamp
    MoveTo(c, IdleLimiterEnd);
    MoveTo(c, SiteFrameHook);  // here the stack is 8 modulo 16, as at every call site
    c.Call(HostGameProcess);
    c.PushImm(0).PushImm(0).PushImm(AddressOf(&Host().script.worldLight)).Raw({0x6A, 0x00});
    Expect(c, SiteLights);
    c.Call(Lights).Nops(1);
    Expect(c, IdleCleanUp);
    c.AddEsp(0x14);
    MoveTo(c, IdleLimiterPop);
    c.Pop(Reg::Ecx);
    c.SubEsp(8);
    CallHandler(c, OnBeginScene);
    MoveTo(c, SiteMouseCentre);
    c.Call(MouseCentre);
    FlowTo(c, SiteBackground);
    c.Call(HostRender2dStuff);
    FlowTo(c, SiteShowRaster - 5);
    c.PushImm(0);  // the camera
    c.Call(ShowRaster).AddEsp(12);
    c.Pop(Reg::Edi).Pop(Reg::Esi).Pop(Reg::Ebx).Ret();
    WriteCode(c);
    // The main loop's frame: a stack aligned to 16, then the call.
    X86Code loop(MainLoopFrame);
    loop.Push(Reg::Ebp).Mov(Reg::Ebp, Reg::Esp).AndEsp(-16).Call(HostIdle).Mov(Reg::Esp, Reg::Ebp).Pop(Reg::Ebp).Ret();
    WriteCode(loop);
}

// A print of a script string, made only when the string is not empty: the style handler
// sets the font's orientation, colour and the place, then the string is queued.
void PrintIfSet(X86Code& c, char* text, float* x, float* y, HandlerFn style) {
    c.MovAlFromMem(AddressOf(text)).TestAl();
    const Fixup skip = c.JccForward(Cond::Equal);
    CallHandler(c, style);
    c.SubEsp(4).PushImm(AddressOf(text)).PushMem(AddressOf(y)).PushMem(AddressOf(x));
    c.Call(HostPrintString).AddEsp(16);
    c.Bind(skip);
}

// The HUD (CHud::Draw): the routine with the clock, money and weapon display, the star
// routine, then the zone's name and the help text, which it also only queues.
void LayDownDrawHud() {
    HostScript& s = Host().script;
    X86Code c(HostHudDraw);
    Prologue(c);
    CallHandler(c, OnDrawHud);
    c.Call(Crosshairs).Call(HostHudDrawPlayerInfo);
    FlowTo(c, SiteStarRoutine);
    c.Call(HostHudDrawWanted);
    PrintIfSet(c, s.zoneName, &gZoneX, &gZoneY, OnZoneNameStyle);
    PrintIfSet(c, s.helpText, &gHelpX, &gHelpY, OnHelpTextStyle);
    Epilogue(c);
    WriteCode(c);
}

// The game's 2D step (Render2dStuff), after the 3D scene: the HUD through 0x53E4FF, then
// what the game draws after it (2D effects, the on-screen timers, the messages and
// subtitles: here a subtitle), and last HostDrawFonts, which draws the queued text.
void LayDownTwoDStep() {
    HostScript& s = Host().script;
    X86Code c(HostRender2dStuff);
    Prologue(c);
    CallHandler(c, OnTwoDStep);
    FlowTo(c, SiteDrawHook);
    c.Call(HostHudDraw);
    PrintIfSet(c, s.subtitle, &gSubtitleX, &gSubtitleY, OnSubtitleStyle);
    c.Call(HostDrawFonts);
    Epilogue(c);
    WriteCode(c);
}

void LayDownCode() {
    LayDownLeafRoutines();
    LayDownFrameStep();
    LayDownHudRoutine();
    LayDownStarRoutine();
    LayDownDrawHud();
    LayDownTwoDStep();
    LayDownIdle();
    LayDownCrosshairs();
    LayDownWinMain();
}

void LayDownData() {
    At<float>(HostTimerTimeScale) = 1.0f;
    At<float>(HudWidthScale) = 1.0f / 640.0f;
    At<std::uint32_t>(EngineInstance) = EngineTable;
    At<std::uint32_t>(EngineTable + 0x20) = RenderStateSet;
    At<std::uint32_t>(HostTextColour) = 0xFFE1E1E1u;
    At<std::uint16_t>(HostCameraCamsMode) = 4;
    // A player on foot with fists, a pistol and a shotgun, healthy, not wanted.
    const std::uint32_t p = PlayerRecord;
    At<std::uint32_t>(p + player::WantedBlockPointer) = WantedBlock;
    At<std::uint32_t>(WantedBlock) = WantedRecord;
    At<float>(p + player::Health) = 100.0f;
    At<std::uint32_t>(p + player::State) = 1;
    const auto slot = [p](std::uint32_t index, std::int32_t type, std::uint32_t clip, std::uint32_t total) {
        const std::uint32_t at = p + player::WeaponSlots + index * player::WeaponSlotSize;
        At<std::int32_t>(at) = type;
        At<std::uint32_t>(at + 8) = clip;
        At<std::uint32_t>(at + 12) = total;
    };
    slot(2, 22, 17, 68);
    slot(3, 25, 1, 20);
    std::memcpy(&At<std::uint8_t>(SecondPlayerRecord), &At<std::uint8_t>(p), 0x800);
}

void Protect(std::uint32_t start, std::uint32_t end, DWORD protection) {
    DWORD previous;
    if (!VirtualProtect(reinterpret_cast<void*>(static_cast<std::uintptr_t>(start)), end - start,
                        protection, &previous)) {
        std::fprintf(stderr, "sim: VirtualProtect(0x%08X) failed: %lu\n", start, GetLastError());
        std::abort();
    }
}

}  // namespace

HostGame& Host() {
    static HostGame game;
    return game;
}

void HostGame::LayDown() {
    script = HostScript{};
    seen = HostObservations{};
    frames = 0;
    Protect(ImageStart, ImageEnd, PAGE_EXECUTE_READWRITE);
    std::memset(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ImageStart)), 0, ImageEnd - ImageStart);
    LayDownCode();
    LayDownData();
    // Code pages as the game's loader leaves them: a plug-in must ask before writing.
    Protect(ImageStart, CodeEnd, PAGE_EXECUTE_READ);
    Protect(CodeEnd, ImageEnd, PAGE_READWRITE);
}

void HostGame::RunFrame() {
    seen.padQueryASeen = seen.padQueryBSeen = seen.emptyWeaponSeen = 0xFFFFFFFF;
    seen.weaponSwitchBranch = seen.guardJumpBranch = 0;
    seen.guardRegistersKept = false;
    for (std::uint32_t& v : seen.slowMotionSeen) v = 0xFFFFFFFF;
    seen.prints.clear();
    seen.fontRenders.clear();
    seen.blinkShown.clear();
    seen.iconFilter = 0;
    for (float& scale : seen.hudScales) scale = -1.0f;
    ++frames;
    ++At<std::uint32_t>(HostTimerFrameCounter);
    reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(MainLoopFrame))();
}

void HostGame::StartGame() { reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(WinMain))(); }

std::vector<std::uint8_t> HostGame::Snapshot() const {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(ImageStart));
    return std::vector<std::uint8_t>(begin, begin + (ImageEnd - ImageStart));
}

std::uint32_t CallTarget(std::uint32_t site) {
    if (At<std::uint8_t>(site) != 0xE8) return 0;
    return RelTarget(site);
}

void WriteCodeBytes(std::uint32_t address, const void* bytes, std::uint32_t size) {
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    DWORD previous, scratch;
    if (!VirtualProtect(at, size, PAGE_EXECUTE_READWRITE, &previous)) std::abort();
    std::memcpy(at, bytes, size);
    FlushInstructionCache(GetCurrentProcess(), at, size);
    VirtualProtect(at, size, previous, &scratch);
}

void RedirectCall(std::uint32_t site, std::uint32_t target) {
    const std::uint32_t rel = target - (site + 5);
    WriteCodeBytes(site + 1, &rel, 4);
}

}  // namespace sim
