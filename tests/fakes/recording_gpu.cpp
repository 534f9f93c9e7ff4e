/*
 * Fakes a Direct3D 9 style device for tests. Each device method starts in Record, which appends a
 * GpuCall to the log, applies injected failures and hands back the entry for the method to fill
 * with its arguments and result. Objects live in objects_ under handles from NewObject. HandOut,
 * AddRef and Release move their reference counts and NoteUse checks them, so tests can find leaks,
 * over-releases and use after release. Live device state is held in state. Between BeginStateBlock
 * and EndStateBlock the setters write into recordedValues_ and mark recordedSet_, and Capture and
 * Apply copy only the marked fields between a block and state. Each draw keeps a snapshot of state
 * and its vertex bytes, which StateAtDraw, Vertices, TakeFrame and FirstDifference read back.
 */
#include "tests/fakes/recording_gpu.h"

#include <algorithm>
#include <cstring>

namespace keldor::fakes {

namespace {

constexpr HResult kNotFound = static_cast<HResult>(0x88760866u);  // D3DERR_NOTFOUND

// This gives the number of vertices DrawPrimitiveUP reads: 2 triangles need 4 vertices as a strip
// and 6 as a list. A type outside the switch gives 0, so no vertex bytes are logged for it.
std::uint32_t VertexCountOf(PrimitiveType type, std::uint32_t primitives) {
    switch (type) {
        case PrimitiveType::PointList: return primitives;
        case PrimitiveType::LineList: return 2 * primitives;
        case PrimitiveType::LineStrip: return primitives + 1;
        case PrimitiveType::TriangleList: return 3 * primitives;
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::TriangleFan: return primitives + 2;
    }
    return 0;
}

// Counts mip levels down to 1x1, halving each side but never below 1. For 256x64 the width steps
// 256, 128, and so on down to 1, which makes 9 levels; the height sits at 1 while the width
// finishes.
std::uint32_t FullChain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

}  // namespace

// These names are used in failure messages; a value outside the enum prints "?".
const char* GpuOpName(GpuOp op) {
    switch (op) {
        case GpuOp::TestCooperativeLevel: return "TestCooperativeLevel";
        case GpuOp::GetViewport: return "GetViewport";
        case GpuOp::GetCreationParameters: return "GetCreationParameters";
        case GpuOp::GetRenderState: return "GetRenderState";
        case GpuOp::SetRenderState: return "SetRenderState";
        case GpuOp::GetTextureStageState: return "GetTextureStageState";
        case GpuOp::SetTextureStageState: return "SetTextureStageState";
        case GpuOp::GetSamplerState: return "GetSamplerState";
        case GpuOp::SetSamplerState: return "SetSamplerState";
        case GpuOp::GetTexture: return "GetTexture";
        case GpuOp::SetTexture: return "SetTexture";
        case GpuOp::GetVertexShader: return "GetVertexShader";
        case GpuOp::SetVertexShader: return "SetVertexShader";
        case GpuOp::GetPixelShader: return "GetPixelShader";
        case GpuOp::SetPixelShader: return "SetPixelShader";
        case GpuOp::GetVertexDeclaration: return "GetVertexDeclaration";
        case GpuOp::SetVertexDeclaration: return "SetVertexDeclaration";
        case GpuOp::GetFVF: return "GetFVF";
        case GpuOp::SetFVF: return "SetFVF";
        case GpuOp::GetStreamSource: return "GetStreamSource";
        case GpuOp::SetStreamSource: return "SetStreamSource";
        case GpuOp::DrawPrimitiveUP: return "DrawPrimitiveUP";
        case GpuOp::CreateTexture: return "CreateTexture";
        case GpuOp::CreateRenderTarget: return "CreateRenderTarget";
        case GpuOp::GetRenderTarget: return "GetRenderTarget";
        case GpuOp::StretchRect: return "StretchRect";
        case GpuOp::ResetEntryAddress: return "ResetEntryAddress";
        case GpuOp::GetMaxTextureSize: return "GetMaxTextureSize";
        case GpuOp::CallReset: return "CallReset";
        case GpuOp::LockRect: return "LockRect";
        case GpuOp::UnlockRect: return "UnlockRect";
        case GpuOp::GetSurfaceLevel: return "GetSurfaceLevel";
        case GpuOp::GetDesc: return "GetDesc";
        case GpuOp::BeginStateBlock: return "BeginStateBlock";
        case GpuOp::EndStateBlock: return "EndStateBlock";
        case GpuOp::CaptureStateBlock: return "CaptureStateBlock";
        case GpuOp::ApplyStateBlock: return "ApplyStateBlock";
        case GpuOp::AddRef: return "AddRef";
        case GpuOp::Release: return "Release";
    }
    return "?";
}

// Writes one line per differing field and returns an empty string when the two states match. Every
// render, stage and sampler slot is compared, including slots that nothing set.
std::string StateDifferences(const RecordedDeviceState& expected,
                             const RecordedDeviceState& actual) {
    std::string out;
    // Both sides are widened to uintmax_t, so 32-bit state values and pointer-sized handles print
    // the same way.
    auto note = [&out](const std::string& what, std::uintmax_t want, std::uintmax_t got) {
        if (want != got) {
            out += what + ": expected " + std::to_string(want) + ", got " + std::to_string(got) + "\n";
        }
    };
    for (int i = 0; i < 256; ++i) {
        note("render state " + std::to_string(i), expected.renderStates[i], actual.renderStates[i]);
    }
    for (int s = 0; s < 8; ++s) {
        for (int i = 0; i < 33; ++i) {
            note("stage " + std::to_string(s) + " state " + std::to_string(i),
                 expected.stageStates[s][i], actual.stageStates[s][i]);
        }
        note("texture " + std::to_string(s), expected.textures[s], actual.textures[s]);
    }
    for (int s = 0; s < 16; ++s) {
        for (int i = 0; i < 14; ++i) {
            note("sampler " + std::to_string(s) + " state " + std::to_string(i),
                 expected.samplerStates[s][i], actual.samplerStates[s][i]);
        }
    }
    note("vertex shader", expected.vertexShader, actual.vertexShader);
    note("pixel shader", expected.pixelShader, actual.pixelShader);
    note("vertex declaration", expected.vertexDeclaration, actual.vertexDeclaration);
    note("fvf", expected.fvf, actual.fvf);
    note("stream buffer", expected.streamBuffer, actual.streamBuffer);
    note("stream offset", expected.streamOffset, actual.streamOffset);
    note("stream stride", expected.streamStride, actual.streamStride);
    return out;
}

RecordingGpu::RecordingGpu() {
    // Each render, stage and sampler state starts at its own non-zero value, so a state that is
    // restored wrongly shows up as a difference instead of matching a zero. Stage s starts at
    // 0x2000 + 64s and sampler s at 0x3000 + 16s; since 33 < 64 and 14 < 16, the ranges never
    // overlap.
    for (std::uint32_t i = 0; i < 256; ++i) state.renderStates[i] = 0x1000 + i;
    for (std::uint32_t s = 0; s < 8; ++s) {
        for (std::uint32_t i = 0; i < 33; ++i) state.stageStates[s][i] = 0x2000 + s * 64 + i;
    }
    for (std::uint32_t s = 0; s < 16; ++s) {
        for (std::uint32_t i = 0; i < 14; ++i) state.samplerStates[s][i] = 0x3000 + s * 16 + i;
    }
}

// --- Arranging ------------------------------------------------------------------------------

std::uintptr_t RecordingGpu::NewObject(Object object) {
    // Each new object takes the current handle and moves the counter on by 0x40, so handles stay
    // distinct and the map can find each one again.
    const std::uintptr_t handle = nextHandle_;
    nextHandle_ += 0x40;
    objects_.emplace(handle, std::move(object));
    return handle;
}

// The arranging methods skip Record, so they log nothing and cannot be made to fail.
GpuTexture RecordingGpu::AddTexture(std::uint32_t width, std::uint32_t height) {
    Object o;
    o.kind = Kind::Texture;
    o.width = width;
    o.height = height;
    o.levels = 1;
    return static_cast<GpuTexture>(NewObject(std::move(o)));
}

GpuVertexShader RecordingGpu::AddVertexShader() {
    Object o;
    o.kind = Kind::VertexShader;
    return static_cast<GpuVertexShader>(NewObject(std::move(o)));
}

GpuPixelShader RecordingGpu::AddPixelShader() {
    Object o;
    o.kind = Kind::PixelShader;
    return static_cast<GpuPixelShader>(NewObject(std::move(o)));
}

GpuVertexDeclaration RecordingGpu::AddDeclaration() {
    Object o;
    o.kind = Kind::Declaration;
    return static_cast<GpuVertexDeclaration>(NewObject(std::move(o)));
}

GpuVertexBuffer RecordingGpu::AddVertexBuffer() {
    Object o;
    o.kind = Kind::VertexBuffer;
    return static_cast<GpuVertexBuffer>(NewObject(std::move(o)));
}

// Replaces the back buffer that GetRenderTarget hands out. It is a default-pool render target, so
// StretchRect accepts it as a destination when multiSampleType is 0.
GpuSurface RecordingGpu::SetBackBuffer(std::uint32_t width, std::uint32_t height,
                                       GpuFormat format, std::uint32_t multiSampleType) {
    Object o;
    o.kind = Kind::Surface;
    o.width = width;
    o.height = height;
    o.format = format;
    o.pool = GpuPool::Default;
    o.usage = kUsageRenderTarget;
    o.multiSampleType = multiSampleType;
    backBuffer_ = NewObject(std::move(o));
    return static_cast<GpuSurface>(backBuffer_);
}

void RecordingGpu::BindGameObjects(bool withFvf) {
    // Binds game objects for a pass to change and restore: two shaders, a 256x256 texture at stage
    // 0, and a stream-0 buffer at offset 64 and stride 32.
    state.vertexShader = static_cast<std::uintptr_t>(AddVertexShader());
    state.pixelShader = static_cast<std::uintptr_t>(AddPixelShader());
    // Either an FVF code or a declaration is in force, as on the real device.
    state.vertexDeclaration = withFvf ? 0 : static_cast<std::uintptr_t>(AddDeclaration());
    state.fvf = withFvf ? 0x152u : 0u;
    state.textures[0] = static_cast<std::uintptr_t>(AddTexture(256, 256));
    state.streamBuffer = static_cast<std::uintptr_t>(AddVertexBuffer());
    state.streamOffset = 64;
    state.streamStride = 32;
}

// --- Failures and the log -------------------------------------------------------------------

void RecordingGpu::FailCall(GpuOp op, int nth, HResult result) {
    // The second field is the countdown Injected reads as remaining, so the nth matching call from
    // now fails once. An nth of 0 never fires, because only a positive countdown is stepped.
    failures_.push_back({op, nth, result, false});
}

void RecordingGpu::FailEvery(GpuOp op, HResult result) {
    // Every later call of op gets this result until ClearFailures.
    failures_.push_back({op, 0, result, true});
}

void RecordingGpu::FailNthCall(std::uint64_t nth, HResult result) {
    // Counts across every failable op. With 10 failable calls already logged, nth 3 fails the
    // 13th; nth 0 disarms it.
    failAtCall_ = nth == 0 ? 0 : failableCalls_ + nth;
    failAtResult_ = result;
}

void RecordingGpu::ClearFailures() {
    // The hook and the failedOp, failedCallNumber and failedCallIndex of a failure that has
    // already fired are kept.
    failures_.clear();
    failAtCall_ = 0;
}

// Every entry for op is visited. When several fire, the last one in the list wins, and each
// countdown is stepped on every matching call even after another entry has fired.
HResult RecordingGpu::Injected(GpuOp op) {
    HResult injected = kD3dOk;
    for (Failure& failure : failures_) {
        if (failure.op != op) continue;
        if (failure.every) {
            injected = failure.result;
        } else if (failure.remaining > 0 && --failure.remaining == 0) {
            injected = failure.result;
        }
    }
    return injected;
}

// Setters write through this: into the block being recorded while recording_, else into the live
// state. Recording therefore leaves the live state untouched.
RecordedDeviceState& RecordingGpu::Target() { return recording_ ? recordedValues_ : state; }

namespace {

// What a pure device will not answer: every state a state block could hold.
bool IsStateGetter(GpuOp op) {
    switch (op) {
        case GpuOp::GetRenderState:
        case GpuOp::GetTextureStageState:
        case GpuOp::GetSamplerState:
        case GpuOp::GetTexture:
        case GpuOp::GetVertexShader:
        case GpuOp::GetPixelShader:
        case GpuOp::GetVertexDeclaration:
        case GpuOp::GetFVF:
        case GpuOp::GetStreamSource:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Results are applied in order: the injected result first, then the pure device's refusal of state
// getters, then a numbered or hooked failure, which overrides both.
GpuCall& RecordingGpu::Record(GpuOp op, GpuDevice device) {
    calls_.emplace_back();
    GpuCall& call = calls_.back();
    call.op = op;
    call.device = device;
    call.result = Injected(op);
    if (pureDevice && IsStateGetter(op)) call.result = kD3dErrInvalidCall;
    // AddRef and Release answer a count and the Reset entry an address: nothing to fail.
    if (op != GpuOp::AddRef && op != GpuOp::Release && op != GpuOp::ResetEntryAddress) {
        // failableCalls_ counts only the failable ops, and the hook sees each new number, so a
        // test can move one failure through every call in turn.
        ++failableCalls_;
        const bool hooked = failableCallHook != nullptr &&
                            failableCallHook(failableCallContext, failableCalls_);
        // A hooked failure wins and reports kErrorFail. In either case the op, the number and the
        // log index are kept for the test's message. failAtCall_ is reset so that a numbered
        // failure fires only once.
        if (hooked || (failAtCall_ != 0 && failableCalls_ == failAtCall_)) {
            call.result = hooked ? kErrorFail : failAtResult_;
            failedOp = op;
            failedCallNumber = failableCalls_;
            failedCallIndex = calls_.size() - 1;
            failAtCall_ = 0;
        }
    }
    // The reference points into calls_. It must not be used after the next Record, because
    // emplace_back may move the vector.
    return call;
}

// Returns copies in log order.
std::vector<GpuCall> RecordingGpu::CallsOf(GpuOp op) const {
    std::vector<GpuCall> out;
    for (const GpuCall& call : calls_) {
        if (call.op == op) out.push_back(call);
    }
    return out;
}

std::size_t RecordingGpu::CountOf(GpuOp op) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [op](const GpuCall& c) { return c.op == op; }));
}

// Counts only the three per-slot state getters, not the object getters or GetFVF.
std::size_t RecordingGpu::StateGetterCalls() const {
    return CountOf(GpuOp::GetRenderState) + CountOf(GpuOp::GetTextureStageState) +
           CountOf(GpuOp::GetSamplerState);
}

std::vector<Vertex2D> RecordingGpu::Vertices(const GpuCall& draw) const {
    std::vector<Vertex2D> out;
    // Reads a draw's vertices back from vertexBytes_. A non-draw call or a stride other than
    // Vertex2D's gives an empty list instead of reinterpreting the bytes.
    if (draw.op != GpuOp::DrawPrimitiveUP || draw.stride != sizeof(Vertex2D)) return out;
    out.resize(draw.vertexCount);
    std::memcpy(out.data(), vertexBytes_.data() + draw.firstVertexByte,
                static_cast<std::size_t>(draw.vertexCount) * sizeof(Vertex2D));
    return out;
}

const RecordedDeviceState& RecordingGpu::StateAtDraw(const GpuCall& draw) const {
    // at throws for an index not in drawStates_, for example for a call taken before ClearLog.
    return drawStates_.at(draw.drawState);
}

void RecordingGpu::ClearLog() {
    // Calls, vertex bytes and draw snapshots are cleared together because draws index into the
    // other two. Objects, counters and failures are kept.
    calls_.clear();
    vertexBytes_.clear();
    drawStates_.clear();
}

void RecordingGpu::Reserve(std::size_t calls, std::size_t vertexBytes) {
    calls_.reserve(calls);
    vertexBytes_.reserve(vertexBytes);
    // Reserving only pre-sizes the vectors; the log holds the same calls either way.
    drawStates_.reserve(64);
}

const RecordingGpu::Object* RecordingGpu::Find(std::uintptr_t handle) const {
    const auto it = objects_.find(handle);
    return it != objects_.end() ? &it->second : nullptr;
}

std::vector<std::uint32_t> RecordingGpu::LevelPixels(GpuTexture texture, std::uint32_t level) const {
    std::vector<std::uint32_t> out;
    const Object* o = Find(static_cast<std::uintptr_t>(texture));
    // Returns empty for an unknown texture, a level past the chain, or a level that was never
    // locked.
    if (o == nullptr || level >= o->levelBytes.size() || o->levelBytes[level].empty()) return out;
    const std::uint32_t w = std::max(o->width >> level, 1u);
    const std::uint32_t h = std::max(o->height >> level, 1u);
    out.resize(static_cast<std::size_t>(w) * h);
    for (std::uint32_t row = 0; row < h; ++row) {
        // Copies rows without the pitch padding, 4 bytes per texel. For width 256 at level 2, w is
        // 64, so each row copies 256 of its 292 pitch bytes.
        std::memcpy(out.data() + static_cast<std::size_t>(row) * w,
                    o->levelBytes[level].data() + static_cast<std::size_t>(row) * o->levelPitch[level],
                    static_cast<std::size_t>(w) * 4);
    }
    return out;
}

int RecordingGpu::LiveCreatedObjects() const {
    int live = 0;
    for (const auto& [handle, object] : objects_) {
        // Counts objects made by device calls that still hold references, including state blocks
        // and the surfaces from GetSurfaceLevel. Objects set up by the test are not counted.
        if (object.createdByCall && object.refs > 0) ++live;
    }
    return live;
}

std::uintptr_t RecordingGpu::HandOut(std::uintptr_t handle) {
    // Handle 0 hands out nothing. An unknown handle still counts as handed out. A known object at
    // zero refs counts as used after release and then gets its reference back.
    if (handle == 0) return 0;
    const auto it = objects_.find(handle);
    if (it != objects_.end()) {
        if (it->second.refs <= 0) ++useAfterRelease;
        ++it->second.refs;
    }
    ++referencesHandedOut;
    return handle;
}

void RecordingGpu::NoteUse(std::uintptr_t handle) {
    if (handle == 0) return;
    const auto it = objects_.find(handle);
    // Only checks the handle; no count changes.
    if (it == objects_.end() || it->second.refs <= 0) ++useAfterRelease;
}

// --- Gpu: device ----------------------------------------------------------------------------

HResult RecordingGpu::TestCooperativeLevel(GpuDevice device) {
    GpuCall& call = Record(GpuOp::TestCooperativeLevel, device);
    // An injected failure takes precedence; otherwise the test's cooperativeLevel is returned.
    if (call.result == kD3dOk) call.result = cooperativeLevel;
    return call.result;
}

HResult RecordingGpu::GetViewport(GpuDevice device, Viewport* out) {
    GpuCall& call = Record(GpuOp::GetViewport, device);
    if (Succeeded(call.result)) *out = viewport;
    return call.result;
}

HResult RecordingGpu::GetMaxTextureSize(GpuDevice device, std::uint32_t* width, std::uint32_t* height) {
    GpuCall& call = Record(GpuOp::GetMaxTextureSize, device);
    if (Succeeded(call.result)) {
        *width = maxTextureWidth;
        *height = maxTextureHeight;
        // call.value keeps the smaller side for frame comparisons.
        call.value = std::min(maxTextureWidth, maxTextureHeight);
    }
    return call.result;
}

HResult RecordingGpu::GetCreationParameters(GpuDevice device, DeviceCreation* out) {
    GpuCall& call = Record(GpuOp::GetCreationParameters, device);
    if (Succeeded(call.result)) {
        *out = DeviceCreation{};
        out->deviceType = 1;  // D3DDEVTYPE_HAL
        out->behaviorFlags = 0x40;  // D3DCREATE_HARDWARE_VERTEXPROCESSING
        // The pure-device flag is reported whenever pureDevice is set, matching Record's refusal
        // of state getters.
        if (pureDevice) out->behaviorFlags |= kCreatePureDevice;
        call.value = out->behaviorFlags;
    }
    return call.result;
}

HResult RecordingGpu::GetRenderState(GpuDevice device, RenderState s, std::uint32_t* value) {
    GpuCall& call = Record(GpuOp::GetRenderState, device);
    call.state = static_cast<std::uint32_t>(s);
    // A state index of 256 or more is refused, and *value is left untouched on any failure.
    if (call.state >= 256) call.result = kD3dErrInvalidCall;
    // Reads the live state, not recordedValues_, even while a block is being recorded.
    if (Succeeded(call.result)) *value = call.value = state.renderStates[call.state];
    return call.result;
}

HResult RecordingGpu::SetRenderState(GpuDevice device, RenderState s, std::uint32_t value) {
    GpuCall& call = Record(GpuOp::SetRenderState, device);
    call.state = static_cast<std::uint32_t>(s);
    call.value = value;
    if (call.state >= 256) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) {
        Target().renderStates[call.state] = value;
        // The flag marks the slot for Capture and Apply. Outside recording, no flag changes.
        if (recording_) recordedSet_.renderStates[call.state] = true;
    }
    return call.result;
}

HResult RecordingGpu::GetTextureStageState(GpuDevice device, std::uint32_t stage, StageState s,
                                           std::uint32_t* value) {
    GpuCall& call = Record(GpuOp::GetTextureStageState, device);
    call.stage = stage;
    call.state = static_cast<std::uint32_t>(s);
    // There are 8 stages with 33 states each.
    if (stage >= 8 || call.state >= 33) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) *value = call.value = state.stageStates[stage][call.state];
    return call.result;
}

HResult RecordingGpu::SetTextureStageState(GpuDevice device, std::uint32_t stage, StageState s,
                                           std::uint32_t value) {
    GpuCall& call = Record(GpuOp::SetTextureStageState, device);
    call.stage = stage;
    call.state = static_cast<std::uint32_t>(s);
    call.value = value;
    if (stage >= 8 || call.state >= 33) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) {
        Target().stageStates[stage][call.state] = value;
        if (recording_) recordedSet_.stageStates[stage][call.state] = true;
    }
    return call.result;
}

HResult RecordingGpu::GetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState s,
                                      std::uint32_t* value) {
    GpuCall& call = Record(GpuOp::GetSamplerState, device);
    call.stage = sampler;
    call.state = static_cast<std::uint32_t>(s);
    // There are 16 samplers with 14 states each.
    if (sampler >= 16 || call.state >= 14) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) *value = call.value = state.samplerStates[sampler][call.state];
    return call.result;
}

HResult RecordingGpu::SetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState s,
                                      std::uint32_t value) {
    GpuCall& call = Record(GpuOp::SetSamplerState, device);
    call.stage = sampler;
    call.state = static_cast<std::uint32_t>(s);
    call.value = value;
    if (sampler >= 16 || call.state >= 14) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) {
        Target().samplerStates[sampler][call.state] = value;
        if (recording_) recordedSet_.samplerStates[sampler][call.state] = true;
    }
    return call.result;
}

HResult RecordingGpu::GetTexture(GpuDevice device, std::uint32_t stage, GpuTexture* texture) {
    GpuCall& call = Record(GpuOp::GetTexture, device);
    call.stage = stage;
    if (stage >= 8) call.result = kD3dErrInvalidCall;
    *texture = GpuTexture::None;
    if (Succeeded(call.result)) {
        call.object = HandOut(state.textures[stage]);
        *texture = static_cast<GpuTexture>(call.object);
    }
    return call.result;
}

HResult RecordingGpu::SetTexture(GpuDevice device, std::uint32_t stage, GpuTexture texture) {
    GpuCall& call = Record(GpuOp::SetTexture, device);
    call.stage = stage;
    call.object = static_cast<std::uintptr_t>(texture);
    // Use is checked before the stage, so a released texture is counted even when the call is
    // refused.
    NoteUse(call.object);
    if (stage >= 8) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) {
        Target().textures[stage] = call.object;
        if (recording_) recordedSet_.textures[stage] = true;
    }
    return call.result;
}

HResult RecordingGpu::GetVertexShader(GpuDevice device, GpuVertexShader* shader) {
    GpuCall& call = Record(GpuOp::GetVertexShader, device);
    *shader = GpuVertexShader::None;
    if (Succeeded(call.result)) {
        call.object = HandOut(state.vertexShader);
        *shader = static_cast<GpuVertexShader>(call.object);
    }
    return call.result;
}

HResult RecordingGpu::SetVertexShader(GpuDevice device, GpuVertexShader shader) {
    GpuCall& call = Record(GpuOp::SetVertexShader, device);
    call.object = static_cast<std::uintptr_t>(shader);
    NoteUse(call.object);
    if (Succeeded(call.result)) {
        // Nothing is checked beyond NoteUse: any handle, including 0, becomes current.
        Target().vertexShader = call.object;
        if (recording_) recordedSet_.vertexShader = true;
    }
    return call.result;
}

HResult RecordingGpu::GetPixelShader(GpuDevice device, GpuPixelShader* shader) {
    GpuCall& call = Record(GpuOp::GetPixelShader, device);
    *shader = GpuPixelShader::None;
    if (Succeeded(call.result)) {
        call.object = HandOut(state.pixelShader);
        *shader = static_cast<GpuPixelShader>(call.object);
    }
    return call.result;
}

HResult RecordingGpu::SetPixelShader(GpuDevice device, GpuPixelShader shader) {
    GpuCall& call = Record(GpuOp::SetPixelShader, device);
    call.object = static_cast<std::uintptr_t>(shader);
    NoteUse(call.object);
    if (Succeeded(call.result)) {
        Target().pixelShader = call.object;
        if (recording_) recordedSet_.pixelShader = true;
    }
    return call.result;
}

HResult RecordingGpu::GetVertexDeclaration(GpuDevice device, GpuVertexDeclaration* declaration) {
    GpuCall& call = Record(GpuOp::GetVertexDeclaration, device);
    *declaration = GpuVertexDeclaration::None;
    if (Succeeded(call.result)) {
        call.object = HandOut(state.vertexDeclaration);
        *declaration = static_cast<GpuVertexDeclaration>(call.object);
    }
    return call.result;
}

HResult RecordingGpu::SetVertexDeclaration(GpuDevice device, GpuVertexDeclaration declaration) {
    GpuCall& call = Record(GpuOp::SetVertexDeclaration, device);
    call.object = static_cast<std::uintptr_t>(declaration);
    NoteUse(call.object);
    if (Succeeded(call.result)) {
        Target().vertexDeclaration = call.object;
        // As in Direct3D 9, a declaration replaces the FVF code.
        Target().fvf = 0;
        // The declaration and the FVF share the vertexFormat flag, because CopyRecorded restores
        // them as a pair.
        if (recording_) recordedSet_.vertexFormat = true;
    }
    return call.result;
}

HResult RecordingGpu::GetFVF(GpuDevice device, std::uint32_t* fvf) {
    GpuCall& call = Record(GpuOp::GetFVF, device);
    if (Succeeded(call.result)) *fvf = call.value = state.fvf;
    return call.result;
}

HResult RecordingGpu::SetFVF(GpuDevice device, std::uint32_t fvf) {
    GpuCall& call = Record(GpuOp::SetFVF, device);
    call.state = fvf;
    call.value = fvf;
    if (Succeeded(call.result)) {
        // Setting an FVF of 0 leaves the declaration bound; only a non-zero FVF unbinds it.
        Target().fvf = fvf;
        // Direct3D 9 builds an internal declaration for an FVF; the game's one is unbound.
        if (fvf != 0) Target().vertexDeclaration = 0;
        if (recording_) recordedSet_.vertexFormat = true;
    }
    return call.result;
}

HResult RecordingGpu::GetStreamSource(GpuDevice device, std::uint32_t stream,
                                      GpuVertexBuffer* buffer, std::uint32_t* offset,
                                      std::uint32_t* stride) {
    GpuCall& call = Record(GpuOp::GetStreamSource, device);
    call.stage = stream;
    *buffer = GpuVertexBuffer::None;
    // Only stream 0 exists here.
    if (stream != 0) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) {
        // The returned buffer carries a reference that the caller must release.
        call.object = HandOut(state.streamBuffer);
        *buffer = static_cast<GpuVertexBuffer>(call.object);
        *offset = call.value = state.streamOffset;
        *stride = call.stride = state.streamStride;
    }
    return call.result;
}

HResult RecordingGpu::SetStreamSource(GpuDevice device, std::uint32_t stream,
                                      GpuVertexBuffer buffer, std::uint32_t offset,
                                      std::uint32_t stride) {
    GpuCall& call = Record(GpuOp::SetStreamSource, device);
    call.stage = stream;
    call.object = static_cast<std::uintptr_t>(buffer);
    call.value = offset;
    call.stride = stride;
    NoteUse(call.object);
    if (stream != 0) call.result = kD3dErrInvalidCall;
    if (Succeeded(call.result)) {
        Target().streamBuffer = call.object;
        Target().streamOffset = offset;
        Target().streamStride = stride;
        if (recording_) recordedSet_.stream0 = true;
    }
    return call.result;
}

HResult RecordingGpu::DrawPrimitiveUP(GpuDevice device, PrimitiveType type,
                                      std::uint32_t primitiveCount, const void* vertices,
                                      std::uint32_t stride) {
    GpuCall& call = Record(GpuOp::DrawPrimitiveUP, device);
    call.state = static_cast<std::uint32_t>(type);
    call.count = primitiveCount;
    call.stride = stride;
    call.vertexCount = VertexCountOf(type, primitiveCount);
    call.firstVertexByte = vertexBytes_.size();
    // The state snapshot and the vertex offsets are taken before the result is decided, so even a
    // refused draw has a drawState and logged bytes.
    call.drawState = drawStates_.size();
    drawStates_.push_back(state);
    // Only stage 0's texture is checked for use after release.
    NoteUse(state.textures[0]);
    // Direct3D 9 does not draw while it records a state block.
    if (vertices == nullptr || primitiveCount == 0 || recording_) call.result = kD3dErrInvalidCall;
    // Bytes are copied even for a refused draw, as long as the pointer is set: 3 list triangles at
    // stride 28 log 9 vertices, which is 252 bytes.
    if (vertices != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(vertices);
        vertexBytes_.insert(vertexBytes_.end(), bytes,
                            bytes + static_cast<std::size_t>(call.vertexCount) * stride);
    }
    return call.result;
}

HResult RecordingGpu::CreateTexture(GpuDevice device, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t levels, std::uint32_t usage, GpuFormat format,
                                    GpuPool pool, GpuTexture* texture) {
    GpuCall& call = Record(GpuOp::CreateTexture, device);
    call.width = width;
    call.height = height;
    call.count = levels;
    call.usage = usage;
    call.format = static_cast<std::uint32_t>(format);
    call.pool = static_cast<std::uint32_t>(pool);
    *texture = GpuTexture::None;
    // chain 0 stands for a zero side.
    const std::uint32_t chain = width > 0 && height > 0 ? FullChain(width, height) : 0;
    // Like Direct3D 9: no empty texture, no more levels than the chain has.
    if (chain == 0 || levels > chain) call.result = kD3dErrInvalidCall;
    if (Failed(call.result)) return call.result;
    Object o;
    o.kind = Kind::Texture;
    o.width = width;
    o.height = height;
    // levels 0 asks for the full chain, so a 64x16 texture gets 7 levels.
    o.levels = levels == 0 ? chain : levels;
    o.usage = usage;
    o.format = format;
    o.pool = pool;
    o.createdByCall = true;
    o.device = device;
    // The per-level bytes, pitch and lock flags start empty; LockRect fills them.
    o.levelBytes.resize(o.levels);
    o.levelPitch.resize(o.levels);
    o.locked.resize(o.levels);
    call.object = NewObject(std::move(o));
    // The creator's reference counts as handed out and is expected to be matched by a Release.
    ++referencesHandedOut;
    *texture = static_cast<GpuTexture>(call.object);
    return call.result;
}

HResult RecordingGpu::CreateRenderTarget(GpuDevice device, std::uint32_t width,
                                         std::uint32_t height, GpuFormat format,
                                         std::uint32_t multiSampleType,
                                         std::uint32_t multiSampleQuality, bool lockable,
                                         GpuSurface* surface) {
    GpuCall& call = Record(GpuOp::CreateRenderTarget, device);
    call.width = width;
    call.height = height;
    call.format = static_cast<std::uint32_t>(format);
    // Fields are reused here: pool holds the multisample type, value the quality and usage the
    // lockable flag, and FirstDifference compares all of them.
    call.pool = multiSampleType;
    call.value = multiSampleQuality;
    call.usage = lockable ? 1u : 0u;
    *surface = GpuSurface::None;
    if (width == 0 || height == 0) call.result = kD3dErrInvalidCall;
    if (Failed(call.result)) return call.result;
    Object o;
    o.kind = Kind::Surface;
    o.width = width;
    o.height = height;
    o.format = format;
    // The result is always a default-pool render target, whatever lockable says.
    o.pool = GpuPool::Default;
    o.usage = kUsageRenderTarget;
    o.multiSampleType = multiSampleType;
    o.createdByCall = true;
    o.device = device;
    call.object = NewObject(std::move(o));
    ++referencesHandedOut;
    *surface = static_cast<GpuSurface>(call.object);
    return call.result;
}

HResult RecordingGpu::GetRenderTarget(GpuDevice device, std::uint32_t index, GpuSurface* surface) {
    GpuCall& call = Record(GpuOp::GetRenderTarget, device);
    call.stage = index;
    *surface = GpuSurface::None;
    // Any index other than 0, or a missing back buffer, gives kNotFound.
    if (index != 0 || backBuffer_ == 0) call.result = kNotFound;
    if (Succeeded(call.result)) {
        call.object = HandOut(backBuffer_);
        *surface = static_cast<GpuSurface>(call.object);
    }
    return call.result;
}

HResult RecordingGpu::StretchRect(GpuDevice device, GpuSurface source, const GpuRect*,
                                  GpuSurface destination, const GpuRect*, TextureFilter filter) {
    GpuCall& call = Record(GpuOp::StretchRect, device);
    call.object = static_cast<std::uintptr_t>(source);
    call.other = static_cast<std::uintptr_t>(destination);
    // Both rectangles are ignored; the filter is logged in format.
    call.format = static_cast<std::uint32_t>(filter);
    NoteUse(call.object);
    NoteUse(call.other);
    // Find still finds released objects, because Release keeps their records. A released surface
    // therefore passes the checks below and only NoteUse counts it.
    const Object* from = Find(call.object);
    const Object* to = Find(call.other);
    // Direct3D 9's rules: two default-pool surfaces, a render-target destination, and a
    // multisampled source only resolved at its own size into a plain surface.
    if (from == nullptr || to == nullptr || from == to || from->kind != Kind::Surface ||
        to->kind != Kind::Surface || from->pool != GpuPool::Default ||
        to->pool != GpuPool::Default || to->usage != kUsageRenderTarget ||
        to->multiSampleType != 0 ||
        (from->multiSampleType != 0 &&
         (to->parent != 0 || to->width != from->width || to->height != from->height))) {
        call.result = kD3dErrInvalidCall;
    }
    return call.result;
}

HostAddr RecordingGpu::ResetEntryAddress(GpuDevice device) {
    GpuCall& call = Record(GpuOp::ResetEntryAddress, device);
    call.value = resetEntry;
    // resetEntry is returned even if a failure was injected for this op, which changes only the
    // logged result.
    return resetEntry;
}

HResult RecordingGpu::CallReset(HostAddr routine, GpuDevice device,
                                std::uintptr_t presentationParameters) {
    GpuCall& call = Record(GpuOp::CallReset, device);
    call.value = routine;
    call.object = presentationParameters;
    // The blocking count is logged so tests can see why a Reset was refused.
    call.count = static_cast<std::uint32_t>(BlockingResetObjects(device));
    // Like Direct3D 9's Reset: refused while the application holds a default-pool object.
    if (call.result == kD3dOk && call.count != 0) call.result = kD3dErrInvalidCall;
    // resetResult is used only when nothing else failed the call.
    if (call.result == kD3dOk) call.result = resetResult;
    return call.result;
}

int RecordingGpu::BlockingResetObjects(GpuDevice device) const {
    // Counts this device's default-pool objects that still hold references, state blocks included,
    // since EndStateBlock puts them in the default pool.
    int live = 0;
    for (const auto& [handle, object] : objects_) {
        if (object.pool != GpuPool::Default || object.device != device) continue;
        // The back buffer is the game's: only a reference beyond the game's own blocks.
        if (handle == backBuffer_ ? object.refs > 1 : object.createdByCall && object.refs > 0) ++live;
    }
    return live;
}

int RecordingGpu::LiveStateBlocks() const {
    int live = 0;
    for (const auto& [handle, object] : objects_) {
        if (object.kind == Kind::StateBlock && object.refs > 0) ++live;
    }
    return live;
}

// --- Gpu: state blocks ----------------------------------------------------------------------

void RecordingGpu::Hold(std::uintptr_t handle, int delta) {
    if (handle == 0) return;
    const auto it = objects_.find(handle);
    // internalRefs is separate from refs. A block's hold therefore never shows in the reference
    // totals and never keeps an object counted by LiveCreatedObjects.
    if (it != objects_.end()) it->second.internalRefs += delta;
}

void RecordingGpu::HoldObjects(const Object& block, int delta) {
    const RecordedStateSet& set = block.recorded;
    const RecordedDeviceState& v = block.values;
    // Only recorded slots are held. A recorded vertex format holds the declaration, and Hold skips
    // handle 0.
    for (int i = 0; i < 8; ++i) {
        if (set.textures[i]) Hold(v.textures[i], delta);
    }
    if (set.vertexShader) Hold(v.vertexShader, delta);
    if (set.pixelShader) Hold(v.pixelShader, delta);
    if (set.vertexFormat) Hold(v.vertexDeclaration, delta);
    if (set.stream0) Hold(v.streamBuffer, delta);
}

void CopyRecorded(const RecordedStateSet& set, const RecordedDeviceState& from,
                  RecordedDeviceState& to) {
    // Copies only the recorded fields and leaves the rest of to as it was. A vertex format copies
    // the FVF and the declaration together; stream 0 copies buffer, offset and stride.
    for (int i = 0; i < 256; ++i) {
        if (set.renderStates[i]) to.renderStates[i] = from.renderStates[i];
    }
    for (int s = 0; s < 8; ++s) {
        for (int i = 0; i < 33; ++i) {
            if (set.stageStates[s][i]) to.stageStates[s][i] = from.stageStates[s][i];
        }
        if (set.textures[s]) to.textures[s] = from.textures[s];
    }
    for (int s = 0; s < 16; ++s) {
        for (int i = 0; i < 14; ++i) {
            if (set.samplerStates[s][i]) to.samplerStates[s][i] = from.samplerStates[s][i];
        }
    }
    if (set.vertexShader) to.vertexShader = from.vertexShader;
    if (set.pixelShader) to.pixelShader = from.pixelShader;
    if (set.vertexFormat) {
        to.fvf = from.fvf;
        to.vertexDeclaration = from.vertexDeclaration;
    }
    if (set.stream0) {
        to.streamBuffer = from.streamBuffer;
        to.streamOffset = from.streamOffset;
        to.streamStride = from.streamStride;
    }
}

HResult RecordingGpu::BeginStateBlock(GpuDevice device) {
    GpuCall& call = Record(GpuOp::BeginStateBlock, device);
    // One recording at a time.
    if (recording_) call.result = kD3dErrInvalidCall;
    // A refused Begin leaves any recording in progress, and what it has gathered, untouched.
    if (Failed(call.result)) return call.result;
    recording_ = true;
    recordingDevice_ = device;
    // Starts from nothing recorded, so a block holds only what was set between Begin and End.
    recordedSet_ = RecordedStateSet{};
    recordedValues_ = RecordedDeviceState{};
    return call.result;
}

HResult RecordingGpu::EndStateBlock(GpuDevice device, GpuStateBlock* block) {
    GpuCall& call = Record(GpuOp::EndStateBlock, device);
    *block = GpuStateBlock::None;
    // The block must be ended on the device that began it.
    if (!recording_ || device != recordingDevice_) call.result = kD3dErrInvalidCall;
    // A refused EndStateBlock still ends a recording, as Direct3D 9's does: the device never
    // stays in recording mode behind a caller that gave up.
    recording_ = false;
    if (Failed(call.result)) return call.result;
    Object o;
    o.kind = Kind::StateBlock;
    o.pool = GpuPool::Default;  // held blocks keep the device from being Reset
    o.createdByCall = true;
    o.device = device;
    // The block's values are what the setters wrote during recording, not the live state.
    o.recorded = recordedSet_;
    o.values = recordedValues_;
    // Holds the recorded objects before the block joins the map, so each holds count is matched
    // when the block is released.
    HoldObjects(o, +1);
    call.object = NewObject(std::move(o));
    ++referencesHandedOut;
    *block = static_cast<GpuStateBlock>(call.object);
    return call.result;
}

RecordingGpu::Object* RecordingGpu::StateBlockFor(GpuCall& call, GpuStateBlock block) {
    // Shared by Capture and Apply. It refuses unknown handles, objects that are not blocks, and
    // any use while recording; an injected failure also returns nullptr. A released block is still
    // found, with only NoteUse counting it.
    call.object = static_cast<std::uintptr_t>(block);
    NoteUse(call.object);
    const auto it = objects_.find(call.object);
    if (it == objects_.end() || it->second.kind != Kind::StateBlock || recording_) {
        call.result = kD3dErrInvalidCall;
    }
    if (Failed(call.result)) return nullptr;
    // The logged device becomes the block's own, because these calls carry no device.
    call.device = it->second.device;
    return &it->second;
}

HResult RecordingGpu::CaptureStateBlock(GpuStateBlock block) {
    GpuCall& call = Record(GpuOp::CaptureStateBlock, GpuDevice::None);
    Object* b = StateBlockFor(call, block);
    if (b == nullptr) return call.result;
    // Drops the holds on the old values, copies the recorded fields from the live state, then
    // holds the new values, so internalRefs follow what the block currently refers to.
    HoldObjects(*b, -1);
    CopyRecorded(b->recorded, state, b->values);
    HoldObjects(*b, +1);
    return call.result;
}

HResult RecordingGpu::ApplyStateBlock(GpuStateBlock block) {
    GpuCall& call = Record(GpuOp::ApplyStateBlock, GpuDevice::None);
    Object* b = StateBlockFor(call, block);
    if (b == nullptr) return call.result;
    // Writes straight into the live state, bypassing Target. Objects set this way gain no device
    // reference.
    CopyRecorded(b->recorded, b->values, state);
    return call.result;
}

// --- Gpu: textures and surfaces -------------------------------------------------------------

HResult RecordingGpu::LockRect(GpuTexture texture, std::uint32_t level, LockedRect* locked,
                               const GpuRect*, std::uint32_t flags) {
    GpuCall& call = Record(GpuOp::LockRect, GpuDevice::None);
    call.object = static_cast<std::uintptr_t>(texture);
    call.stage = level;
    call.value = flags;
    NoteUse(call.object);
    const auto it = objects_.find(call.object);
    // Refuses unknown handles, non-textures, levels past the chain, a level already locked, and
    // render-target textures.
    if (it == objects_.end() || it->second.kind != Kind::Texture ||
        level >= it->second.levelBytes.size() || it->second.locked[level] ||
        it->second.usage == kUsageRenderTarget) {
        call.result = kD3dErrInvalidCall;
    }
    if (Failed(call.result)) return call.result;
    Object& o = it->second;
    const std::uint32_t w = std::max(o.width >> level, 1u);
    const std::uint32_t h = std::max(o.height >> level, 1u);
    // A pitch wider than the row, so a copy that ignores it shows.
    o.levelPitch[level] = w * 4 + 36;
    // Each lock refills the level with a fixed byte and discards what an earlier lock wrote, so
    // LevelPixels shows only what was written under the last lock. A 100-wide texture at level 1
    // has w 50 and a pitch of 236.
    o.levelBytes[level].assign(static_cast<std::size_t>(o.levelPitch[level]) * h, 0xCD);
    o.locked[level] = true;
    locked->pitch = static_cast<std::int32_t>(o.levelPitch[level]);
    locked->bits = o.levelBytes[level].data();
    return call.result;
}

HResult RecordingGpu::UnlockRect(GpuTexture texture, std::uint32_t level) {
    GpuCall& call = Record(GpuOp::UnlockRect, GpuDevice::None);
    call.object = static_cast<std::uintptr_t>(texture);
    call.stage = level;
    NoteUse(call.object);
    const auto it = objects_.find(call.object);
    // Only a level that is currently locked can be unlocked.
    if (it == objects_.end() || level >= it->second.locked.size() || !it->second.locked[level]) {
        call.result = kD3dErrInvalidCall;
    }
    if (Succeeded(call.result)) it->second.locked[level] = false;
    return call.result;
}

HResult RecordingGpu::GetSurfaceLevel(GpuTexture texture, std::uint32_t level, GpuSurface* surface) {
    GpuCall& call = Record(GpuOp::GetSurfaceLevel, GpuDevice::None);
    call.object = static_cast<std::uintptr_t>(texture);
    call.stage = level;
    NoteUse(call.object);
    *surface = GpuSurface::None;
    const auto it = objects_.find(call.object);
    if (it == objects_.end() || it->second.kind != Kind::Texture || level >= it->second.levels) {
        call.result = kD3dErrInvalidCall;
    }
    if (Failed(call.result)) return call.result;
    const Object& t = it->second;
    // Each call makes a new surface with its own reference, parent and level, so two calls for one
    // level give two handles that must each be released. StretchRect uses parent to refuse a
    // multisampled resolve into such a surface.
    Object o;
    o.kind = Kind::Surface;
    o.width = std::max(t.width >> level, 1u);
    o.height = std::max(t.height >> level, 1u);
    o.format = t.format;
    o.pool = t.pool;
    o.usage = t.usage;
    o.createdByCall = true;
    o.device = t.device;
    o.parent = call.object;
    o.level = level;
    call.other = NewObject(std::move(o));
    ++referencesHandedOut;
    *surface = static_cast<GpuSurface>(call.other);
    return call.result;
}

HResult RecordingGpu::GetDesc(GpuSurface surface, SurfaceDesc* desc) {
    GpuCall& call = Record(GpuOp::GetDesc, GpuDevice::None);
    call.object = static_cast<std::uintptr_t>(surface);
    NoteUse(call.object);
    const Object* o = Find(call.object);
    if (o == nullptr || o->kind != Kind::Surface) call.result = kD3dErrInvalidCall;
    if (Failed(call.result)) return call.result;
    desc->format = o->format;
    desc->usage = o->usage;
    desc->pool = o->pool;
    desc->multiSampleType = o->multiSampleType;
    // The quality is always reported as 0.
    desc->multiSampleQuality = 0;
    desc->width = o->width;
    desc->height = o->height;
    return call.result;
}

std::uint32_t RecordingGpu::AddRef(std::uintptr_t object) {
    GpuCall& call = Record(GpuOp::AddRef, GpuDevice::None);
    call.object = object;
    const auto it = objects_.find(object);
    // An unknown object is logged and answers 0 without counting. Otherwise HandOut counts the
    // reference, including a use after release.
    if (it == objects_.end()) return 0;
    HandOut(object);
    call.count = static_cast<std::uint32_t>(it->second.refs);
    return call.count;
}

std::uint32_t RecordingGpu::Release(std::uintptr_t object) {
    GpuCall& call = Record(GpuOp::Release, GpuDevice::None);
    call.object = object;
    const auto it = objects_.find(object);
    // Releasing an unknown object, or one already at zero, counts as an over-release and changes
    // nothing else.
    if (it == objects_.end() || it->second.refs <= 0) {
        ++overReleases;
        return 0;
    }
    --it->second.refs;
    ++referencesReleased;
    if (it->second.refs == 0) {
        // Gone: keep the record for reference checks, drop the texel memory and what a state
        // block held.
        std::vector<std::vector<unsigned char>>().swap(it->second.levelBytes);
        if (it->second.kind == Kind::StateBlock) HoldObjects(it->second, -1);
    }
    call.count = static_cast<std::uint32_t>(it->second.refs);
    return call.count;
}

RecordedFrame TakeFrame(const RecordingGpu& gpu) {
    RecordedFrame frame;
    // Copies the log and each draw's vertices in order, so a frame outlives ClearLog and the next
    // run.
    frame.calls = gpu.Calls();
    for (const GpuCall& call : frame.calls) {
        if (call.op == GpuOp::DrawPrimitiveUP) frame.vertices.push_back(gpu.Vertices(call));
    }
    return frame;
}

// Returns empty when the frames match. Otherwise it reports the first differing call, naming both
// ops, then a difference in call count, then the first draw whose vertices differ.
std::string FirstDifference(const RecordedFrame& a, const RecordedFrame& b) {
    const auto same = [](const GpuCall& x, const GpuCall& y) {
        // Where a draw's vertices sit in the log is the log's business, not the frame's.
        return x.op == y.op && x.device == y.device && x.stage == y.stage && x.state == y.state &&
               x.value == y.value && x.stride == y.stride && x.object == y.object &&
               x.other == y.other && x.count == y.count && x.width == y.width &&
               x.height == y.height && x.usage == y.usage && x.format == y.format &&
               x.pool == y.pool && x.result == y.result && x.vertexCount == y.vertexCount;
    };
    const std::size_t n = std::min(a.calls.size(), b.calls.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!same(a.calls[i], b.calls[i])) {
            return "call " + std::to_string(i) + ": " + GpuOpName(a.calls[i].op) + " against " +
                   GpuOpName(b.calls[i].op) + " (or their arguments differ)";
        }
    }
    // Calls are compared before lengths, so a frame that is a prefix of the other reports only the
    // counts.
    if (a.calls.size() != b.calls.size()) {
        return std::to_string(a.calls.size()) + " calls against " + std::to_string(b.calls.size());
    }
    // Matching calls mean matching draw ops, so both frames have the same number of vertex lists
    // here.
    for (std::size_t d = 0; d < a.vertices.size(); ++d) {
        const std::vector<Vertex2D>& x = a.vertices[d];
        const std::vector<Vertex2D>& y = b.vertices[d];
        if (x.size() != y.size() ||
            std::memcmp(x.data(), y.data(), x.size() * sizeof(Vertex2D)) != 0) {
            return "the vertices of draw " + std::to_string(d);
        }
    }
    return {};
}

}  // namespace keldor::fakes
