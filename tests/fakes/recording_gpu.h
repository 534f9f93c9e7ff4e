#pragma once
// A recording stand-in for the game's Direct3D 9 device and its objects. It logs every call
// in order (with the vertices of every draw), holds the device state so tests can compare
// it before and after a pass, counts the references of every object it hands out, and can
// fail any call on demand.
//
// Every state starts at a distinct value (render state n = 0x1000 + n, ...) so a restore
// that writes a value into the wrong state shows. Objects start at one reference, held by
// whoever made them (the "game" for Add*, the caller for Create*/Get*).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/draw_context.h"
#include "graphics/gpu.h"

namespace keldor::fakes {

enum class GpuOp {
    TestCooperativeLevel,
    GetViewport,
    GetCreationParameters,
    GetRenderState,
    SetRenderState,
    GetTextureStageState,
    SetTextureStageState,
    GetSamplerState,
    SetSamplerState,
    GetTexture,
    SetTexture,
    GetVertexShader,
    SetVertexShader,
    GetPixelShader,
    SetPixelShader,
    GetVertexDeclaration,
    SetVertexDeclaration,
    GetFVF,
    SetFVF,
    GetStreamSource,
    SetStreamSource,
    DrawPrimitiveUP,
    CreateTexture,
    CreateRenderTarget,
    GetRenderTarget,
    StretchRect,
    ResetEntryAddress,
    CallReset,
    LockRect,
    UnlockRect,
    GetSurfaceLevel,
    GetDesc,
    BeginStateBlock,
    EndStateBlock,
    CaptureStateBlock,
    ApplyStateBlock,
    AddRef,
    Release,
    GetMaxTextureSize,
};

const char* GpuOpName(GpuOp op);

// One call as the device saw it. Fields a call does not use stay 0.
struct GpuCall {
    GpuOp op = GpuOp::TestCooperativeLevel;
    GpuDevice device = GpuDevice::None;
    std::uint32_t stage = 0;   // stage, sampler, stream, mip level or render-target index
    std::uint32_t state = 0;   // state number, primitive type or FVF
    std::uint32_t value = 0;   // value written or read; stream offset
    std::uint32_t stride = 0;  // stream or vertex stride
    std::uintptr_t object = 0;  // handle passed in or handed out; StretchRect source
    std::uintptr_t other = 0;   // StretchRect destination
    std::uint32_t count = 0;    // primitive count, mip levels, new reference count; objects
                                // blocking a Reset
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t usage = 0;
    std::uint32_t format = 0;   // D3DFORMAT; the filter for StretchRect
    std::uint32_t pool = 0;     // D3DPOOL; the multisample type for CreateRenderTarget
    HResult result = kD3dOk;
    std::size_t firstVertexByte = 0;  // DrawPrimitiveUP: where its vertices sit in the log
    std::uint32_t vertexCount = 0;
    std::size_t drawState = 0;        // DrawPrimitiveUP: its device state in the log
};

// The state a pass could change; compares equal when a pass gave everything back.
struct RecordedDeviceState {
    std::uint32_t renderStates[256] = {};
    std::uint32_t stageStates[8][33] = {};
    std::uint32_t samplerStates[16][14] = {};
    std::uintptr_t textures[8] = {};
    std::uintptr_t vertexShader = 0;
    std::uintptr_t pixelShader = 0;
    std::uintptr_t vertexDeclaration = 0;
    std::uint32_t fvf = 0;
    std::uintptr_t streamBuffer = 0;
    std::uint32_t streamOffset = 0;
    std::uint32_t streamStride = 0;
    bool operator==(const RecordedDeviceState&) const = default;
};

// Which states a state block recorded. The FVF code and the declaration are one state, as
// in Direct3D 9 where an FVF code installs a declaration of its own: a block that recorded
// either holds both.
struct RecordedStateSet {
    bool renderStates[256] = {};
    bool stageStates[8][33] = {};
    bool samplerStates[16][14] = {};
    bool textures[8] = {};
    bool vertexShader = false;
    bool pixelShader = false;
    bool vertexFormat = false;
    bool stream0 = false;
};

// Copies the states `set` names from `from` to `to`: what a block's Capture and Apply do.
void CopyRecorded(const RecordedStateSet& set, const RecordedDeviceState& from,
                  RecordedDeviceState& to);

// "" when equal, otherwise one line per differing state, for readable test failures.
std::string StateDifferences(const RecordedDeviceState& expected,
                             const RecordedDeviceState& actual);

class RecordingGpu final : public Gpu {
public:
    enum class Kind { Texture, Surface, VertexBuffer, VertexShader, PixelShader, Declaration, StateBlock };

    static constexpr GpuDevice kDevice = static_cast<GpuDevice>(0x00D3D009u);

    struct Object {
        Kind kind = Kind::Texture;
        int refs = 1;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t levels = 0;
        std::uint32_t usage = 0;
        GpuFormat format = GpuFormat::A8R8G8B8;
        GpuPool pool = GpuPool::Managed;
        std::uint32_t multiSampleType = 0;
        bool createdByCall = false;  // by CreateTexture/CreateRenderTarget/GetSurfaceLevel
        GpuDevice device = kDevice;  // the device it was made on
        std::uintptr_t parent = 0;   // a surface's texture
        std::uint32_t level = 0;     // a surface's mip level
        // Texture levels as locked memory: rows of `pitch` bytes, wider than the pixels.
        std::vector<std::vector<unsigned char>> levelBytes;
        std::vector<std::uint32_t> levelPitch;
        std::vector<bool> locked;
        // References the device's state blocks hold on the object. As in Direct3D 9 they keep
        // it alive without showing in the count AddRef and Release answer.
        int internalRefs = 0;
        // A state block's recorded states and its values of them.
        RecordedStateSet recorded;
        RecordedDeviceState values;
    };

    RecordingGpu();

    // --- Arranging the game's side ----------------------------------------------------
    // Objects the game holds (one reference each), to bind before a pass.
    GpuTexture AddTexture(std::uint32_t width, std::uint32_t height);
    GpuVertexShader AddVertexShader();
    GpuPixelShader AddPixelShader();
    GpuVertexDeclaration AddDeclaration();
    GpuVertexBuffer AddVertexBuffer();
    // The back buffer GetRenderTarget(0) hands out.
    GpuSurface SetBackBuffer(std::uint32_t width, std::uint32_t height,
                             GpuFormat format = GpuFormat::X8R8G8B8,
                             std::uint32_t multiSampleType = 0);
    // Binds shaders, declaration, a texture and a stream as the game might leave them.
    void BindGameObjects(bool withFvf);

    RecordedDeviceState state;
    Viewport viewport{0, 0, 1920, 1080, 0.0f, 1.0f};
    HResult cooperativeLevel = kD3dOk;
    // A device created with D3DCREATE_PUREDEVICE: GetCreationParameters says so and every Get*
    // of state (render, stage and sampler states, texture, shaders, declaration, FVF, stream)
    // fails with D3DERR_INVALIDCALL, while state blocks work as ever.
    bool pureDevice = false;
    // The largest texture the device says it makes (D3DCAPS9), across and down. The default
    // offers no more than the 1024 text atlas; CreateTexture itself takes any size.
    std::uint32_t maxTextureWidth = 1024, maxTextureHeight = 1024;
    HostAddr resetEntry = 0x00F10040u;
    HResult resetResult = kD3dOk;  // what a Reset that is not refused answers

    // --- Failure injection ---------------------------------------------------------------
    // The nth call of `op` from now fails with `result` (once).
    void FailCall(GpuOp op, int nth = 1, HResult result = kErrorFail);
    // Every call of `op` fails until ClearFailures.
    void FailEvery(GpuOp op, HResult result = kErrorFail);
    // The nth call from now that answers with a result (any op but AddRef, Release and
    // ResetEntryAddress) fails with `result` (once).
    void FailNthCall(std::uint64_t nth, HResult result = kErrorFail);
    void ClearFailures();
    // Asked before every call FailNthCall counts, with its number; answering true fails it
    // with kErrorFail. Lets a test branch off (fork) a run at each call.
    bool (*failableCallHook)(void* context, std::uint64_t number) = nullptr;
    void* failableCallContext = nullptr;
    // Calls so far that answer with a result, as FailNthCall counts them.
    std::uint64_t FailableCalls() const { return failableCalls_; }
    // The op and the failable-call number of the call FailNthCall failed (calls 0 while none).
    GpuOp failedOp = GpuOp::TestCooperativeLevel;
    std::uint64_t failedCallNumber = 0;
    std::size_t failedCallIndex = 0;  // its place in Calls()

    // --- What happened -----------------------------------------------------------------
    const std::vector<GpuCall>& Calls() const { return calls_; }
    std::vector<GpuCall> CallsOf(GpuOp op) const;
    std::size_t CountOf(GpuOp op) const;
    // Get*State calls: the state traffic of a pass that holds the game's state by getters.
    std::size_t StateGetterCalls() const;
    // The vertices of one DrawPrimitiveUP call (stride 28).
    std::vector<Vertex2D> Vertices(const GpuCall& draw) const;
    // The device state one DrawPrimitiveUP call drew with.
    const RecordedDeviceState& StateAtDraw(const GpuCall& draw) const;
    // Forgets the log (keeping its memory, so a warmed-up fake records without allocating).
    void ClearLog();
    void Reserve(std::size_t calls, std::size_t vertexBytes);

    const Object* Find(std::uintptr_t handle) const;
    template <class Handle>
    int Refs(Handle handle) const {
        const Object* object = Find(static_cast<std::uintptr_t>(handle));
        return object != nullptr ? object->refs : -1;
    }
    // A level's pixels as the uploaded rows, without the pitch padding.
    std::vector<std::uint32_t> LevelPixels(GpuTexture texture, std::uint32_t level) const;

    // References handed out by Get*/Create*/AddRef, and given back by Release.
    int referencesHandedOut = 0;
    int referencesReleased = 0;
    // Releases of an object with no reference left, and calls naming such an object.
    int overReleases = 0;
    int useAfterRelease = 0;
    // Objects made by Create*/GetSurfaceLevel that still hold references.
    int LiveCreatedObjects() const;
    // What keeps a device's Reset from succeeding: default-pool objects made on it by a call
    // that still hold references, and references to its back buffer beyond the game's own.
    // CallReset fails with D3DERR_INVALIDCALL while there are any, and logs their number in
    // `count`.
    int BlockingResetObjects(GpuDevice device = kDevice) const;
    // Between BeginStateBlock and EndStateBlock.
    bool Recording() const { return recording_; }
    // State blocks made by EndStateBlock that still hold references.
    int LiveStateBlocks() const;

    // --- Gpu ---------------------------------------------------------------------------
    HResult TestCooperativeLevel(GpuDevice device) override;
    HResult GetViewport(GpuDevice device, Viewport* viewport) override;
    HResult GetCreationParameters(GpuDevice device, DeviceCreation* parameters) override;
    HResult GetMaxTextureSize(GpuDevice device, std::uint32_t* width, std::uint32_t* height) override;
    HResult GetRenderState(GpuDevice device, RenderState state, std::uint32_t* value) override;
    HResult SetRenderState(GpuDevice device, RenderState state, std::uint32_t value) override;
    HResult GetTextureStageState(GpuDevice device, std::uint32_t stage, StageState state,
                                 std::uint32_t* value) override;
    HResult SetTextureStageState(GpuDevice device, std::uint32_t stage, StageState state,
                                 std::uint32_t value) override;
    HResult GetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState state,
                            std::uint32_t* value) override;
    HResult SetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState state,
                            std::uint32_t value) override;
    HResult GetTexture(GpuDevice device, std::uint32_t stage, GpuTexture* texture) override;
    HResult SetTexture(GpuDevice device, std::uint32_t stage, GpuTexture texture) override;
    HResult GetVertexShader(GpuDevice device, GpuVertexShader* shader) override;
    HResult SetVertexShader(GpuDevice device, GpuVertexShader shader) override;
    HResult GetPixelShader(GpuDevice device, GpuPixelShader* shader) override;
    HResult SetPixelShader(GpuDevice device, GpuPixelShader shader) override;
    HResult GetVertexDeclaration(GpuDevice device, GpuVertexDeclaration* declaration) override;
    HResult SetVertexDeclaration(GpuDevice device, GpuVertexDeclaration declaration) override;
    HResult GetFVF(GpuDevice device, std::uint32_t* fvf) override;
    HResult SetFVF(GpuDevice device, std::uint32_t fvf) override;
    HResult GetStreamSource(GpuDevice device, std::uint32_t stream, GpuVertexBuffer* buffer,
                            std::uint32_t* offset, std::uint32_t* stride) override;
    HResult SetStreamSource(GpuDevice device, std::uint32_t stream, GpuVertexBuffer buffer,
                            std::uint32_t offset, std::uint32_t stride) override;
    HResult DrawPrimitiveUP(GpuDevice device, PrimitiveType type, std::uint32_t primitiveCount,
                            const void* vertices, std::uint32_t stride) override;
    HResult CreateTexture(GpuDevice device, std::uint32_t width, std::uint32_t height,
                          std::uint32_t levels, std::uint32_t usage, GpuFormat format,
                          GpuPool pool, GpuTexture* texture) override;
    HResult CreateRenderTarget(GpuDevice device, std::uint32_t width, std::uint32_t height,
                               GpuFormat format, std::uint32_t multiSampleType,
                               std::uint32_t multiSampleQuality, bool lockable,
                               GpuSurface* surface) override;
    HResult GetRenderTarget(GpuDevice device, std::uint32_t index, GpuSurface* surface) override;
    HResult StretchRect(GpuDevice device, GpuSurface source, const GpuRect* sourceRect,
                        GpuSurface destination, const GpuRect* destinationRect,
                        TextureFilter filter) override;
    HResult BeginStateBlock(GpuDevice device) override;
    HResult EndStateBlock(GpuDevice device, GpuStateBlock* block) override;
    HResult CaptureStateBlock(GpuStateBlock block) override;
    HResult ApplyStateBlock(GpuStateBlock block) override;
    HostAddr ResetEntryAddress(GpuDevice device) override;
    HResult CallReset(HostAddr routine, GpuDevice device,
                      std::uintptr_t presentationParameters) override;
    HResult LockRect(GpuTexture texture, std::uint32_t level, LockedRect* locked,
                     const GpuRect* rect, std::uint32_t flags) override;
    HResult UnlockRect(GpuTexture texture, std::uint32_t level) override;
    HResult GetSurfaceLevel(GpuTexture texture, std::uint32_t level, GpuSurface* surface) override;
    HResult GetDesc(GpuSurface surface, SurfaceDesc* desc) override;
    std::uint32_t AddRef(std::uintptr_t object) override;
    std::uint32_t Release(std::uintptr_t object) override;

private:
    struct Failure {
        GpuOp op;
        int remaining;  // calls of op still to pass; 0 = fail every call
        HResult result;
        bool every;
    };

    GpuCall& Record(GpuOp op, GpuDevice device);
    // Where a Set* lands: the block being recorded, or the device.
    RecordedDeviceState& Target();
    // The injected result for this call of `op`, or kD3dOk.
    HResult Injected(GpuOp op);
    std::uintptr_t NewObject(Object object);
    // Hands out one more reference (0 stays 0).
    std::uintptr_t HandOut(std::uintptr_t handle);
    void NoteUse(std::uintptr_t handle);
    // The live state block a Capture or Apply call names, or null with the call refused
    // (no such block, or the device is recording).
    Object* StateBlockFor(GpuCall& call, GpuStateBlock block);
    // A state block's own references on the objects its values name.
    void HoldObjects(const Object& block, int delta);
    void Hold(std::uintptr_t handle, int delta);

    std::vector<GpuCall> calls_;
    std::vector<unsigned char> vertexBytes_;
    std::vector<RecordedDeviceState> drawStates_;
    std::vector<Failure> failures_;
    std::uint64_t failableCalls_ = 0;
    std::uint64_t failAtCall_ = 0;  // 0: none
    HResult failAtResult_ = kD3dOk;
    std::map<std::uintptr_t, Object> objects_;
    std::uintptr_t nextHandle_ = 0x10000;
    std::uintptr_t backBuffer_ = 0;
    // While recording, the Set* calls land here instead of on `state`.
    bool recording_ = false;
    GpuDevice recordingDevice_ = GpuDevice::None;
    RecordedStateSet recordedSet_;
    RecordedDeviceState recordedValues_;
};

// Installs a gpu port for the lifetime of a test and puts the previous one back.
class ScopedGpuPort {
public:
    explicit ScopedGpuPort(Gpu& gpu) : previous_(CurrentPorts().gpu) { CurrentPorts().gpu = &gpu; }
    ~ScopedGpuPort() { CurrentPorts().gpu = previous_; }
    ScopedGpuPort(const ScopedGpuPort&) = delete;
    ScopedGpuPort& operator=(const ScopedGpuPort&) = delete;

private:
    Gpu* previous_;
};

// The calls of a log with the vertices of its draws, to compare two frames to the last byte.
struct RecordedFrame {
    std::vector<GpuCall> calls;
    std::vector<std::vector<Vertex2D>> vertices;  // one list per draw, in order
};
RecordedFrame TakeFrame(const RecordingGpu& gpu);
// Empty when both frames made the same calls with the same arguments and vertex bytes;
// otherwise where and how they first differ.
std::string FirstDifference(const RecordedFrame& a, const RecordedFrame& b);

}  // namespace keldor::fakes
