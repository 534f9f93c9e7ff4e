#include "graphics/soft_focus_capture.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "graphics/device_resources.h"
#include "host/patching.h"
#include "host/ports.h"
#include "host/program_routines.h"

namespace keldor {

namespace {

// Who answers calls of our Reset routine.
struct ResetHookLink {
    SoftFocusCapture* owner = nullptr;
    // The routine our hook had replaced when it could not be taken out of the entry on a
    // move to another device (another module sat on top and still calls us): 0 otherwise.
    HostAddr strandedReset = 0;
};

constinit ResetHookLink gLink;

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

// Puts the entry back where it still holds our routine. With `keepForwarding`, a routine of
// ours left in the entry's chain goes on forwarding to what it replaced.
void TakeHookOut(SoftFocusCapture& capture, bool keepForwarding) {
    if (capture.resetSlot != 0) {
        Undo(capture.resetPatch);
        const bool stillReached =
            ReadHost<std::uint32_t>(Memory(), capture.resetSlot) != capture.previousReset;
        if (keepForwarding && stillReached) gLink.strandedReset = capture.previousReset;
    }
    ForgetHook(capture);
}

bool RefuseHook(SoftFocusCapture& capture) {
    capture.hookActive = false;
    capture.lastError = kD3dErrNotAvailable;
    return false;
}

bool InstallHook(SoftFocusCapture& capture, GpuDevice device) {
    // A hook still standing for this device (someone replaced the entry over it), another
    // owner, or a routine of ours left in a chain: hooking again would put us in twice.
    if (capture.hookedDevice != GpuDevice::None || gLink.owner != nullptr ||
        gLink.strandedReset != 0)
        return RefuseHook(capture);
    const HostAddr ours = OurRoutines().resetHook;
    const HostAddr entry = Gfx().ResetEntryAddress(device);
    if (ours == 0 || entry == 0) return RefuseHook(capture);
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
    if (!HookInPlace(capture, device) && !InstallHook(capture, device)) return false;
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
    // Unloading: nothing of ours is to be called any more.
    gLink.strandedReset = 0;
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
    if (owner == nullptr || owner->previousReset == 0) {
        if (gLink.strandedReset != 0)
            return Gfx().CallReset(gLink.strandedReset, device, presentationParameters);
        return kD3dErrInvalidCall;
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
    return device != GpuDevice::None && owner != nullptr && owner->hookActive &&
           owner->hookedDevice == device && owner->previousReset != 0;
}

void ClearResetHookLink() { gLink = ResetHookLink{}; }

}  // namespace keldor
