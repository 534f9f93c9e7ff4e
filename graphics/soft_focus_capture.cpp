#include "graphics/soft_focus_capture.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "graphics/device_resources.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/ports.h"
#include "host/program_routines.h"

namespace keldor {

namespace {

// Every Reset entry we wrote, with what it held before: where a call of our routine must go
// when no capture owns it (a routine of ours left in another module's chain, or reached
// after unload).
struct WrittenResetEntry {
    HostAddr slot = 0;
    HostAddr replaced = 0;
};
inline constexpr int kMaxWrittenResetEntries = 4;

// Who answers calls of our Reset routine. Plain data only: after unload it is all that a
// call reaching us through another module's chain reads.
struct ResetHookLink {
    SoftFocusCapture* owner = nullptr;
    // The entry our hook could not be taken out of when the game moved to another device
    // (another module sat on top and still calls us): one written step while it is there.
    // Given back at unload where it holds ours again, or taken over by the next hook.
    PatchTable stranded;
    WrittenResetEntry written[kMaxWrittenResetEntries];
    int writtenCount = 0;  // oldest first; the oldest goes when the list is full
};

constinit ResetHookLink gLink;

ResetHookLink& Link() { return gLink; }

void RememberWritten(HostAddr slot, HostAddr replaced) {
    for (int i = 0; i < gLink.writtenCount; ++i) {
        if (gLink.written[i].slot == slot && gLink.written[i].replaced == replaced) return;
    }
    if (gLink.writtenCount == kMaxWrittenResetEntries) {
        for (int i = 1; i < kMaxWrittenResetEntries; ++i) gLink.written[i - 1] = gLink.written[i];
        --gLink.writtenCount;
    }
    gLink.written[gLink.writtenCount++] = WrittenResetEntry{slot, replaced};
}

// What a call of our routine for `device` forwards to when no capture answers it: what we
// replaced in that device's entry, else in the entry we wrote last. 0 when we never wrote one.
HostAddr ReplacedFor(GpuDevice device) {
    if (gLink.writtenCount == 0) return 0;
    const HostAddr slot = Gfx().ResetEntryAddress(device);
    for (int i = gLink.writtenCount; i > 0; --i) {
        if (gLink.written[i - 1].slot == slot) return gLink.written[i - 1].replaced;
    }
    return gLink.written[gLink.writtenCount - 1].replaced;
}

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

bool SameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    }
    return *a == *b;
}

// The routine lies in the system's d3d9.dll or in the windowed-mode plug-in.
bool AcceptedResetModule(HostAddr routine) {
    wchar_t path[kModulePathCapacity];
    if (Memory().ModuleFileNameAt(routine, path, kModulePathCapacity) == 0) return false;
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\') name = c + 1;
    }
    return SameNameIgnoringCase(name, kSystemDirect3DModule) ||
           SameNameIgnoringCase(name, kWindowedModeModule);
}

bool HookInPlace(const SoftFocusCapture& capture, GpuDevice device) {
    return capture.hookedDevice == device && capture.resetPatch.installedCount == 1 &&
           StepHoldsOurs(capture.resetPatch.steps[0]);
}

void ForgetHook(SoftFocusCapture& capture) {
    if (gLink.owner == &capture) gLink.owner = nullptr;
    capture.resetPatch = PatchTable{};
    capture.resetSlot = 0;
    capture.hookedDevice = GpuDevice::None;
    capture.previousReset = 0;
    capture.hookActive = false;
}

// Puts the entry back where it still holds our routine. With `keepStranded`, an entry that
// could not be given back (another module sits on top of ours) is remembered, so that unload
// gives it back once that module has.
void TakeHookOut(SoftFocusCapture& capture, bool keepStranded) {
    if (capture.resetSlot != 0 && capture.resetPatch.installedCount == 1) {
        const PatchTable written = capture.resetPatch;
        Undo(capture.resetPatch);
        const bool givenBack =
            ReadHost<std::uint32_t>(Memory(), capture.resetSlot) == capture.previousReset;
        if (keepStranded && !givenBack) gLink.stranded = written;
    }
    ForgetHook(capture);
}

// The stranded entry holds our routine again (the module on top has given it back): the
// hook on this entry takes it over instead of writing it a second time.
bool TakeOverStranded(SoftFocusCapture& capture, GpuDevice device, HostAddr entry) {
    const PatchStep step = gLink.stranded.steps[0];
    if (step.site != entry || !StepHoldsOurs(step)) return false;
    capture.resetPatch = gLink.stranded;
    gLink.stranded = PatchTable{};
    capture.resetSlot = entry;
    capture.hookedDevice = device;
    capture.previousReset = step.replaced;
    gLink.owner = &capture;
    return true;
}

bool RefuseHook(SoftFocusCapture& capture) {
    capture.hookActive = false;
    capture.lastError = kD3dErrNotAvailable;
    return false;
}

bool InstallHook(SoftFocusCapture& capture, GpuDevice device) {
    // A hook still standing for this device (someone replaced the entry over it) or another
    // owner: hooking again would put us in twice.
    if (capture.hookedDevice != GpuDevice::None || gLink.owner != nullptr)
        return RefuseHook(capture);
    const HostAddr ours = OurRoutines().resetHook;
    const HostAddr entry = Gfx().ResetEntryAddress(device);
    if (ours == 0 || entry == 0) return RefuseHook(capture);
    if (gLink.stranded.installedCount != 0) {
        // A routine of ours still in another module's chain: only that entry, once it holds
        // ours again, can be hooked without forwarding to ourselves.
        return TakeOverStranded(capture, device, entry) || RefuseHook(capture);
    }
    const HostAddr current = ReadHost<std::uint32_t>(Memory(), entry);
    if (!AcceptedResetModule(current)) return RefuseHook(capture);

    capture.resetSlot = entry;
    capture.hookedDevice = device;
    capture.previousReset = current;
    gLink.owner = &capture;
    capture.resetPatch = PatchTable{};
    AddStep(capture.resetPatch, CodeWordStep(entry, current, ours));
    if (!Apply(capture.resetPatch)) {  // the entry changed since we read it
        ForgetHook(capture);
        return RefuseHook(capture);
    }
    RememberWritten(entry, current);
    return true;
}

std::uint32_t Fraction(std::uint32_t size, std::uint32_t divisor) {
    return std::max(size / divisor, 1u);
}

// A call's result into lastError; false on failure or when no object came back.
template <class Handle>
bool Made(SoftFocusCapture& capture, HResult result, const GpuRef<Handle>& made) {
    capture.lastError = result;
    if (Succeeded(result) && !made) capture.lastError = kD3dErrInvalidCall;
    return Succeeded(capture.lastError);
}

bool CreateTargets(SoftFocusCapture& capture, GpuDevice device, std::uint32_t width,
                   std::uint32_t height) {
    Gpu& gpu = Gfx();
    GpuRef<GpuTexture>* const textures[] = {&capture.halfTexture, &capture.quarterTexture,
                                            &capture.eighthTexture};
    GpuRef<GpuSurface>* const surfaces[] = {&capture.halfSurface, &capture.quarterSurface,
                                            &capture.eighthSurface};
    constexpr std::uint32_t kDivisors[] = {2, 4, 8};
    for (int i = 0; i < 3; ++i) {
        GpuRef<GpuTexture>& texture = *textures[i];
        const HResult result = gpu.CreateTexture(
            device, Fraction(width, kDivisors[i]), Fraction(height, kDivisors[i]), 1,
            kUsageRenderTarget, capture.format, GpuPool::Default, texture.Receive());
        if (!Made(capture, result, texture)) return false;
    }
    for (int i = 0; i < 3; ++i) {
        GpuRef<GpuSurface>& surface = *surfaces[i];
        const HResult result = gpu.GetSurfaceLevel(textures[i]->Get(), 0, surface.Receive());
        if (!Made(capture, result, surface)) return false;
    }
    if (capture.multiSampleType != kMultiSampleNone) {
        const HResult result =
            gpu.CreateRenderTarget(device, width, height, capture.format, kMultiSampleNone, 0,
                                   false, capture.resolveTarget.Receive());
        if (!Made(capture, result, capture.resolveTarget)) return false;
    }
    return true;
}

std::uint32_t TargetBytes(std::uint32_t width, std::uint32_t height, bool resolve) {
    std::uint64_t pixels = 0;
    if (resolve) pixels += std::uint64_t(width) * height;
    for (const std::uint32_t divisor : {2u, 4u, 8u}) {
        pixels += std::uint64_t(Fraction(width, divisor)) * Fraction(height, divisor);
    }
    return static_cast<std::uint32_t>(4 * pixels);
}

bool Stretched(SoftFocusCapture& capture, GpuDevice device, GpuSurface from, GpuSurface to,
               TextureFilter filter) {
    capture.lastCaptureError = Gfx().StretchRect(device, from, nullptr, to, nullptr, filter);
    if (Succeeded(capture.lastCaptureError)) return true;
    capture.failed = true;
    return false;
}

}  // namespace

void Release(SoftFocusCapture& capture) {
    capture.eighthSurface.Reset();
    capture.quarterSurface.Reset();
    capture.halfSurface.Reset();
    capture.resolveTarget.Reset();
    capture.eighthTexture.Reset();
    capture.quarterTexture.Reset();
    capture.halfTexture.Reset();
    capture.memoryBytes = 0;
    capture.height = 0;
    capture.width = 0;
    capture.captured = false;
    capture.failed = false;
}

namespace {

// Prepare, keeping the back buffer it looked at in `keep` when given: the capture copies
// from the same surface, so one look serves both.
bool PrepareTargets(SoftFocusCapture& capture, GpuDevice device, GpuRef<GpuSurface>* keep) {
    Gpu& gpu = Gfx();
    if (device == GpuDevice::None || gpu.TestCooperativeLevel(device) != kD3dOk) {
        Release(capture);
        return false;
    }
    if (capture.hookedDevice != GpuDevice::None && capture.hookedDevice != device) {
        Release(capture);
        TakeHookOut(capture, true);
    }
    if (!HookInPlace(capture, device) && !InstallHook(capture, device)) {
        // The game's Reset may no longer release them.
        Release(capture);
        return false;
    }
    capture.hookActive = true;
    if (capture.failed) return false;

    SurfaceDesc desc;
    {
        GpuRef<GpuSurface> target;  // released on every path but the kept one
        if (!Made(capture, gpu.GetRenderTarget(device, 0, target.Receive()), target)) return false;
        capture.lastError = gpu.GetDesc(target.Get(), &desc);
        if (Failed(capture.lastError)) return false;
        if (keep != nullptr) *keep = std::move(target);
    }
    if (desc.format != GpuFormat::X8R8G8B8 && desc.format != GpuFormat::A8R8G8B8) {
        capture.lastError = kD3dErrNotAvailable;
        return false;
    }
    if (capture.eighthTexture && capture.width == desc.width && capture.height == desc.height &&
        capture.format == desc.format && capture.multiSampleType == desc.multiSampleType)
        return true;

    Release(capture);
    capture.multiSampleType = desc.multiSampleType;
    capture.format = desc.format;
    if (!CreateTargets(capture, device, desc.width, desc.height)) {
        Release(capture);
        capture.failed = true;
        return false;
    }
    capture.width = desc.width;
    capture.height = desc.height;
    capture.memoryBytes = TargetBytes(desc.width, desc.height, bool(capture.resolveTarget));
    ++capture.creationCount;
    return true;
}

}  // namespace

bool Prepare(SoftFocusCapture& capture, GpuDevice device) {
    return PrepareTargets(capture, device, nullptr);
}

void Unhook(SoftFocusCapture& capture) {
    Release(capture);
    TakeHookOut(capture, false);
    // A stranded entry that holds ours again goes back too; one still under another module
    // stays, and our routine forwards what reaches it.
    Undo(gLink.stranded);
    gLink.stranded = PatchTable{};
}

GpuTexture CaptureSoftFocus(SoftFocusCapture& capture, GpuDevice device) {
    capture.captured = false;
    GpuRef<GpuSurface> target;  // the back buffer Prepare looked at, released on every path
    const bool prepared = PrepareTargets(capture, device, &target);
    capture.lastCaptureError = capture.lastError;
    if (!prepared || !target) return GpuTexture::None;

    GpuSurface source = target.Get();
    if (capture.resolveTarget) {
        // A multisampled surface can only be copied at its own size.
        if (!Stretched(capture, device, source, capture.resolveTarget.Get(), TextureFilter::None))
            return GpuTexture::None;
        source = capture.resolveTarget.Get();
    }
    if (!Stretched(capture, device, source, capture.halfSurface.Get(), TextureFilter::Linear) ||
        !Stretched(capture, device, capture.halfSurface.Get(), capture.quarterSurface.Get(),
                   TextureFilter::Linear) ||
        !Stretched(capture, device, capture.quarterSurface.Get(), capture.eighthSurface.Get(),
                   TextureFilter::Linear))
        return GpuTexture::None;
    capture.captured = true;
    return capture.eighthTexture.Get();
}

HResult ResetHook(GpuDevice device, std::uintptr_t presentationParameters) {
    SoftFocusCapture* owner = gLink.owner;
    if (owner == nullptr || owner->previousReset == 0 || PassingThrough()) {
        // Reached through another module's chain with no capture behind it: straight on.
        const HostAddr replaced = ReplacedFor(device);
        if (replaced == 0) return kD3dErrInvalidCall;
        return Gfx().CallReset(replaced, device, presentationParameters);
    }
    // The method table is shared by every device of its class: only ours loses its targets,
    // and with them every other owner's default-pool resources.
    if (device == owner->hookedDevice) {
        Release(*owner);
        ReleaseBeforeReset(device);
        ++owner->resetCount;
    }
    const HResult result = Gfx().CallReset(owner->previousReset, device, presentationParameters);
    owner->lastResetResult = result;
    return result;
}

SoftFocusCapture* ResetHookOwner() { return gLink.owner; }

bool ResetHookCovers(GpuDevice device) {
    const SoftFocusCapture* owner = gLink.owner;
    return device != GpuDevice::None && owner != nullptr && owner->hookedDevice == device &&
           owner->previousReset != 0 && owner->resetPatch.installedCount == 1 &&
           StepHoldsOurs(owner->resetPatch.steps[0]);  // the one read of the method table
}

void KeepOnlyWhatResetReleases(GpuDevice device) {
    if (device != GpuDevice::None && !ResetHookCovers(device)) ReleaseBeforeReset(device);
}

void ClearResetHookLink() { gLink = ResetHookLink{}; }

ProgramRecord ResetHookLinkRecord() {
    return RecordOf<Link>("graphics/soft_focus_capture.cpp", "gLink", "background effect");
}

}  // namespace keldor
