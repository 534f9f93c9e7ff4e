// The device contract of the simulated game: what every d3d9.dll the simulator can load gives
// it besides the IDirect3DDevice9 itself (game/runner/device.h loads one by its backend name).
//
// The simulated host creates its device here instead of through IDirect3D9, stores the
// IDirect3DDevice9 pointer where the game keeps its own, and then drives and inspects it:
// cooperative-level answers, device loss and Reset, the call log, the current state, live
// object counts and the pixels of the back buffer.
//
// A device DLL exports one function, SimD3D_Control (C linkage, cdecl), which returns its
// SimDeviceControl: the control functions, each listed once below, and the device's name.
// Every field is filled; a device that cannot do what a control asks (a real device cannot
// inject failures) does nothing there and counts the call (unavailableControlCalls).
// All functions are meant for the host's thread only, like the device itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IUnknown;

// ---------------------------------------------------------------------------------------------
// Device creation

typedef struct SimDeviceDesc {
    uint32_t backBufferWidth;   // pixels, at least 1
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;  // D3DFORMAT: 22 X8R8G8B8 (default when 0), 21 A8R8G8B8, 23 R5G6B5
    uint32_t multiSampleType;   // D3DMULTISAMPLE_TYPE of the back buffer: 0, 1 (taken as 4 samples), 2, 4 or 8
                                // (others are refused); drawing covers each sample, pixels read resolved
    uint32_t viewportX;         // initial viewport; width or height 0 means the whole back buffer
    uint32_t viewportY;
    uint32_t viewportWidth;
    uint32_t viewportHeight;
} SimDeviceDesc;

// ---------------------------------------------------------------------------------------------
// Cooperative level, loss and Reset

#if defined(_WIN32)
typedef int32_t(__stdcall* SimResetRoutine)(struct IDirect3DDevice9* device, void* presentationParameters);
#else
// The native tests of the shared code know no calling conventions.
typedef int32_t (*SimResetRoutine)(struct IDirect3DDevice9* device, void* presentationParameters);
#endif

// ---------------------------------------------------------------------------------------------
// Call log

// Method identifiers. Device methods carry their method-table index; methods of the device's
// textures, surfaces and other objects follow from 200.
typedef enum SimMethod {
    SimMethod_DeviceQueryInterface = 0,
    SimMethod_DeviceAddRef = 1,
    SimMethod_DeviceRelease = 2,
    SimMethod_DeviceTestCooperativeLevel = 3,
    SimMethod_DeviceGetAvailableTextureMem = 4,
    SimMethod_DeviceEvictManagedResources = 5,
    SimMethod_DeviceGetDirect3D = 6,
    SimMethod_DeviceGetDeviceCaps = 7,
    SimMethod_DeviceGetDisplayMode = 8,
    SimMethod_DeviceGetCreationParameters = 9,
    SimMethod_DeviceSetCursorProperties = 10,
    SimMethod_DeviceSetCursorPosition = 11,
    SimMethod_DeviceShowCursor = 12,
    SimMethod_DeviceCreateAdditionalSwapChain = 13,
    SimMethod_DeviceGetSwapChain = 14,
    SimMethod_DeviceGetNumberOfSwapChains = 15,
    SimMethod_DeviceReset = 16,
    SimMethod_DevicePresent = 17,
    SimMethod_DeviceGetBackBuffer = 18,
    SimMethod_DeviceGetRasterStatus = 19,
    SimMethod_DeviceSetDialogBoxMode = 20,
    SimMethod_DeviceSetGammaRamp = 21,
    SimMethod_DeviceGetGammaRamp = 22,
    SimMethod_DeviceCreateTexture = 23,
    SimMethod_DeviceCreateVolumeTexture = 24,
    SimMethod_DeviceCreateCubeTexture = 25,
    SimMethod_DeviceCreateVertexBuffer = 26,
    SimMethod_DeviceCreateIndexBuffer = 27,
    SimMethod_DeviceCreateRenderTarget = 28,
    SimMethod_DeviceCreateDepthStencilSurface = 29,
    SimMethod_DeviceUpdateSurface = 30,
    SimMethod_DeviceUpdateTexture = 31,
    SimMethod_DeviceGetRenderTargetData = 32,
    SimMethod_DeviceGetFrontBufferData = 33,
    SimMethod_DeviceStretchRect = 34,
    SimMethod_DeviceColorFill = 35,
    SimMethod_DeviceCreateOffscreenPlainSurface = 36,
    SimMethod_DeviceSetRenderTarget = 37,
    SimMethod_DeviceGetRenderTarget = 38,
    SimMethod_DeviceSetDepthStencilSurface = 39,
    SimMethod_DeviceGetDepthStencilSurface = 40,
    SimMethod_DeviceBeginScene = 41,
    SimMethod_DeviceEndScene = 42,
    SimMethod_DeviceClear = 43,
    SimMethod_DeviceSetTransform = 44,
    SimMethod_DeviceGetTransform = 45,
    SimMethod_DeviceMultiplyTransform = 46,
    SimMethod_DeviceSetViewport = 47,
    SimMethod_DeviceGetViewport = 48,
    SimMethod_DeviceSetMaterial = 49,
    SimMethod_DeviceGetMaterial = 50,
    SimMethod_DeviceSetLight = 51,
    SimMethod_DeviceGetLight = 52,
    SimMethod_DeviceLightEnable = 53,
    SimMethod_DeviceGetLightEnable = 54,
    SimMethod_DeviceSetClipPlane = 55,
    SimMethod_DeviceGetClipPlane = 56,
    SimMethod_DeviceSetRenderState = 57,
    SimMethod_DeviceGetRenderState = 58,
    SimMethod_DeviceCreateStateBlock = 59,
    SimMethod_DeviceBeginStateBlock = 60,
    SimMethod_DeviceEndStateBlock = 61,
    SimMethod_DeviceSetClipStatus = 62,
    SimMethod_DeviceGetClipStatus = 63,
    SimMethod_DeviceGetTexture = 64,
    SimMethod_DeviceSetTexture = 65,
    SimMethod_DeviceGetTextureStageState = 66,
    SimMethod_DeviceSetTextureStageState = 67,
    SimMethod_DeviceGetSamplerState = 68,
    SimMethod_DeviceSetSamplerState = 69,
    SimMethod_DeviceValidateDevice = 70,
    SimMethod_DeviceSetPaletteEntries = 71,
    SimMethod_DeviceGetPaletteEntries = 72,
    SimMethod_DeviceSetCurrentTexturePalette = 73,
    SimMethod_DeviceGetCurrentTexturePalette = 74,
    SimMethod_DeviceSetScissorRect = 75,
    SimMethod_DeviceGetScissorRect = 76,
    SimMethod_DeviceSetSoftwareVertexProcessing = 77,
    SimMethod_DeviceGetSoftwareVertexProcessing = 78,
    SimMethod_DeviceSetNPatchMode = 79,
    SimMethod_DeviceGetNPatchMode = 80,
    SimMethod_DeviceDrawPrimitive = 81,
    SimMethod_DeviceDrawIndexedPrimitive = 82,
    SimMethod_DeviceDrawPrimitiveUP = 83,
    SimMethod_DeviceDrawIndexedPrimitiveUP = 84,
    SimMethod_DeviceProcessVertices = 85,
    SimMethod_DeviceCreateVertexDeclaration = 86,
    SimMethod_DeviceSetVertexDeclaration = 87,
    SimMethod_DeviceGetVertexDeclaration = 88,
    SimMethod_DeviceSetFVF = 89,
    SimMethod_DeviceGetFVF = 90,
    SimMethod_DeviceCreateVertexShader = 91,
    SimMethod_DeviceSetVertexShader = 92,
    SimMethod_DeviceGetVertexShader = 93,
    SimMethod_DeviceSetVertexShaderConstantF = 94,
    SimMethod_DeviceGetVertexShaderConstantF = 95,
    SimMethod_DeviceSetVertexShaderConstantI = 96,
    SimMethod_DeviceGetVertexShaderConstantI = 97,
    SimMethod_DeviceSetVertexShaderConstantB = 98,
    SimMethod_DeviceGetVertexShaderConstantB = 99,
    SimMethod_DeviceSetStreamSource = 100,
    SimMethod_DeviceGetStreamSource = 101,
    SimMethod_DeviceSetStreamSourceFreq = 102,
    SimMethod_DeviceGetStreamSourceFreq = 103,
    SimMethod_DeviceSetIndices = 104,
    SimMethod_DeviceGetIndices = 105,
    SimMethod_DeviceCreatePixelShader = 106,
    SimMethod_DeviceSetPixelShader = 107,
    SimMethod_DeviceGetPixelShader = 108,
    SimMethod_DeviceSetPixelShaderConstantF = 109,
    SimMethod_DeviceGetPixelShaderConstantF = 110,
    SimMethod_DeviceSetPixelShaderConstantI = 111,
    SimMethod_DeviceGetPixelShaderConstantI = 112,
    SimMethod_DeviceSetPixelShaderConstantB = 113,
    SimMethod_DeviceGetPixelShaderConstantB = 114,
    SimMethod_DeviceDrawRectPatch = 115,
    SimMethod_DeviceDrawTriPatch = 116,
    SimMethod_DeviceDeletePatch = 117,
    SimMethod_DeviceCreateQuery = 118,
    SimMethod_TextureAddRef = 200,
    SimMethod_TextureRelease,
    SimMethod_TextureGetLevelCount,
    SimMethod_TextureGetLevelDesc,
    SimMethod_TextureGetSurfaceLevel,
    SimMethod_TextureLockRect,
    SimMethod_TextureUnlockRect,
    SimMethod_TextureOther,         // any other texture method (args[0] = its table index)
    SimMethod_SurfaceAddRef = 220,
    SimMethod_SurfaceRelease,
    SimMethod_SurfaceGetDesc,
    SimMethod_SurfaceLockRect,
    SimMethod_SurfaceUnlockRect,
    SimMethod_SurfaceGetContainer,
    SimMethod_SurfaceOther,         // args[0] = its table index
    SimMethod_ObjectAddRef = 240,   // vertex declaration, shader or vertex buffer
    SimMethod_ObjectRelease,
    SimMethod_ObjectOther,          // args[0] = its table index
    SimMethod_StateBlockAddRef = 260,
    SimMethod_StateBlockRelease,
    SimMethod_StateBlockGetDevice,
    SimMethod_StateBlockCapture,
    SimMethod_StateBlockApply,
    SimMethod_StateBlockOther,      // QueryInterface
} SimMethod;

// One recorded call. `object` is the interface pointer the call was made on, `result` the value
// returned (the new count for AddRef and Release, 0 for methods without a result).
// Key arguments, by method (pointers as addresses, others as passed; unlisted args are 0):
//   Get/SetRenderState          state, value (Get: the value read)
//   Get/SetTextureStageState    stage, type, value
//   Get/SetSamplerState         sampler, type, value
//   Get/SetTexture              stage, texture
//   Get/SetFVF                  fvf
//   Get/SetVertexDeclaration, Get/SetVertexShader, Get/SetPixelShader   object
//   Get/SetStreamSource         stream, buffer, offset, stride
//   Get/SetViewport             x, y, width, height, minZ and maxZ as float bits
//   Get/SetRenderTarget         index, surface
//   GetBackBuffer               swap chain, index, surface
//   CreateTexture               width, height, levels, usage, format, pool; texture in args[6]
//   CreateRenderTarget          width, height, format, multisample, lockable; surface in args[6]
//   StretchRect                 source, destination, filter, source rect given, dest rect given;
//                               on the stand-in pixels read in args[5], written in args[6]
//   DrawPrimitiveUP             primitive type, primitive count, stride, stage-0 texture,
//                               stage-0 colour op, source blend; pixels written in args[6]
//   Clear                       rect count, flags, colour
//   Reset                       back-buffer width, height, format (from the parameters)
//   Texture GetSurfaceLevel     level, surface; GetLevelDesc, LockRect, UnlockRect: level
//   Texture/Surface LockRect    level (surface: 0), flags, rect given
typedef struct SimCall {
    uint32_t sequence;  // running number of the call on this device, from 0 (not reset by clearing)
    uint32_t method;    // SimMethod
    uintptr_t object;
    uintptr_t args[7];
    int32_t result;
} SimCall;

// The log keeps the most recent SimD3D_LogCapacity calls.
enum { SimD3D_LogCapacity = 65536 };

// ---------------------------------------------------------------------------------------------
// Device state

enum {
    SimD3D_RenderStateCount = 256,   // indexed by D3DRENDERSTATETYPE
    SimD3D_StageCount = 8,
    SimD3D_StageStateCount = 33,     // indexed by D3DTEXTURESTAGESTATETYPE
    SimD3D_SamplerCount = 16,        // pixel samplers 0..15
    SimD3D_SamplerStateCount = 14,   // indexed by D3DSAMPLERSTATETYPE
    SimD3D_StreamCount = 16,
};

typedef struct SimViewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
} SimViewport;

// Everything a drawing pass may change. Entries for undefined state numbers stay 0.
typedef struct SimDeviceState {
    uint32_t renderStates[SimD3D_RenderStateCount];
    uint32_t stageStates[SimD3D_StageCount][SimD3D_StageStateCount];
    uint32_t samplerStates[SimD3D_SamplerCount][SimD3D_SamplerStateCount];
    uintptr_t textures[SimD3D_SamplerCount];
    uint32_t fvf;
    uintptr_t vertexDeclaration;
    uintptr_t vertexShader;
    uintptr_t pixelShader;
    uintptr_t streamBuffer[SimD3D_StreamCount];
    uint32_t streamOffset[SimD3D_StreamCount];
    uint32_t streamStride[SimD3D_StreamCount];
    uintptr_t renderTargets[4];
    uintptr_t depthStencil;
    SimViewport viewport;
    int32_t scissorLeft, scissorTop, scissorRight, scissorBottom;
} SimDeviceState;

// ---------------------------------------------------------------------------------------------
// Objects

typedef struct SimObjectCounts {
    uint32_t devices;
    uint32_t textures;             // all pools
    uint32_t defaultPoolTextures;
    uint32_t renderTargetTextures; // D3DUSAGE_RENDERTARGET
    uint32_t surfaces;             // stand-alone surfaces (back buffers, render targets, offscreen)
    uint32_t vertexDeclarations;   // including the device's own ones made for FVF codes
    uint32_t vertexShaders;
    uint32_t pixelShaders;
    uint32_t vertexBuffers;
    uint32_t defaultPoolSurfaces;  // stand-alone default-pool surfaces other than back buffers
                                   // (counted for one device only; 0 for all devices)
    uint32_t stateBlocks;          // made by EndStateBlock and still referenced
} SimObjectCounts;

// ---------------------------------------------------------------------------------------------
// Pixels

// ---------------------------------------------------------------------------------------------
// The control functions

typedef struct SimDeviceControl {
    // sizeof(SimDeviceControl) as the device was built: a loader built against another contract
    // refuses the device.
    uint32_t size;
    // The device's name: "standin" (our rasteriser), "wined3d" (Wine's own Direct3D 9 behind the
    // recording layer), or that of another real device behind the same layer.
    const char* backend;

    // ---- Device creation

    // Creates a device with one reference (released with IDirect3DDevice9::Release). Its back buffer is
    // cleared to opaque black. Returns null for an invalid description.
    struct IDirect3DDevice9* (*createDevice)(const SimDeviceDesc* desc);

    // ---- Cooperative level, loss and Reset

    // The answer of TestCooperativeLevel: 0 (D3D_OK), D3DERR_DEVICELOST (0x88760868) or
    // D3DERR_DEVICENOTRESET (0x88760869). While it is not D3D_OK, Present answers
    // D3DERR_DEVICELOST and draws are accepted but not rasterised, as on a lost device.
    // A failed Reset of a device that was not waiting for one leaves it waiting for a Reset: the
    // getter then answers D3DERR_DEVICENOTRESET until a Reset succeeds.
    void (*setCooperativeLevel)(struct IDirect3DDevice9* device, int32_t answer);
    int32_t (*getCooperativeLevel)(struct IDirect3DDevice9* device);

    // A device as if created with D3DCREATE_PUREDEVICE (non-zero) or not: GetCreationParameters
    // reports the flag, and every Get* of state a state block could hold (render, stage and
    // sampler states, textures, shaders, the declaration, the FVF code, stream sources) answers
    // D3DERR_INVALIDCALL. State blocks, the viewport and the render targets work as ever.
    void (*setPureDevice)(struct IDirect3DDevice9* device, int pure);

    // Devices belong to the thread that created them, as without D3DCREATE_MULTITHREADED: calls on
    // a device or its objects from any other thread are counted (the simulated game fails a
    // scenario on them). Non-zero makes the device one created with the flag: calls from any thread
    // are fine and GetCreationParameters reports it.
    void (*setMultithreaded)(struct IDirect3DDevice9* device, int multithreaded);
    // Calls made on the device or its objects from a thread other than the creating one (0 for a
    // multithreaded device); the SimMethod of the first goes to firstMethod when given.
    uint32_t (*foreignThreadCalls)(struct IDirect3DDevice9* device, uint32_t* firstMethod);

    // Calls Reset through the device's method table (entry 16), so whatever a plug-in put there runs,
    // exactly as when the game resets. Presentation parameters: windowed, the given back-buffer size
    // (0 keeps the current one), the current format and multisample type. Returns Reset's HRESULT.
    // The device's own Reset fails with D3DERR_DEVICELOST while the answer is D3DERR_DEVICELOST, and
    // with D3DERR_INVALIDCALL (leaving the device waiting for a Reset, its states and bindings back
    // at their defaults, as Wine's and DXVK's do) while any default-pool texture, render target,
    // vertex buffer or state block still exists (held by the application or only bound to the
    // device), a back-buffer reference is held outside the device, or the multisample type is not
    // one the adapter reports; a real device counts what it counts (sim/README.md). On success
    // every state returns to its Direct3D default, the viewport covers the new back buffer, the
    // render target is the back buffer, the back buffer is cleared to opaque black and the answer
    // becomes D3D_OK.
    int32_t (*reset)(struct IDirect3DDevice9* device, uint32_t width, uint32_t height);

    // Number of Reset calls that reached the device's own Reset routine, and of those that succeeded.
    uint32_t (*resetCount)(struct IDirect3DDevice9* device);
    uint32_t (*successfulResetCount)(struct IDirect3DDevice9* device);

    // What the device's own Reset found alive on its last call that got as far as looking (not
    // lost): default-pool textures, stand-alone surfaces and vertex buffers that still exist (held by
    // the application or only by a binding), state blocks, plus one for any reference to the back
    // buffer held outside the device. Reset
    // fails with D3DERR_INVALIDCALL when this is not 0.
    uint32_t (*resetBlockers)(struct IDirect3DDevice9* device);

    // The device method table is one table shared by every device, in read-only memory as the
    // system's is. These give the address of an entry (index 16 is Reset) and the device's own Reset
    // routine, so that a stand-in plug-in can replace the entry (VirtualProtect, then
    // compare-and-swap) and forward to what was there.
    void** (*methodTableEntry)(uint32_t index);
    void** (*resetEntry)(void);
    SimResetRoutine (*ownReset)(void);

    // ---- Fault injection

    // After `skip` further calls of `method` (a SimMethod) on any object of this device have run
    // normally, the next `count` calls return `result` without any effect. A count of 0 clears it.
    void (*injectFailure)(struct IDirect3DDevice9* device, uint32_t method, int32_t result, uint32_t skip, uint32_t count);
    void (*clearFailures)(struct IDirect3DDevice9* device);

    // ---- Call log

    // Number of calls recorded since creation or the last clear; calls with index
    // max(0, count - capacity) .. count - 1 can be read.
    uint32_t (*callCount)(struct IDirect3DDevice9* device);
    int (*getCall)(struct IDirect3DDevice9* device, uint32_t index, SimCall* out);
    void (*clearCalls)(struct IDirect3DDevice9* device);
    // Calls made by the control functions themselves (reset excepted) are not recorded.
    const char* (*methodName)(uint32_t method);

    // ---- Device state

    void (*getState)(struct IDirect3DDevice9* device, SimDeviceState* out);

    // Compares two states; returns the number of differing entries and writes a readable list of
    // the first few (e.g. "renderState[27] 0 -> 1") into text when given.
    uint32_t (*diffStates)(const SimDeviceState* before, const SimDeviceState* after, char* text, size_t textSize);

    // ---- Objects

    // Live objects (not yet destroyed) of one device, or of all devices when device is null.
    void (*countObjects)(struct IDirect3DDevice9* device, SimObjectCounts* out);

    // The reference count an object would report, without changing it (device, texture, surface,
    // declaration, shader or buffer of this DLL). A level surface reports its texture's count.
    uint32_t (*refCount)(struct IUnknown* object);

    // ---- Pixels

    // Drawing can be switched off for speed; calls are then recorded and validated but no pixel
    // is written. On by default.
    void (*setRasterisation)(struct IDirect3DDevice9* device, int enabled);

    // Fills the whole back buffer with one packed ARGB colour (no state, log or viewport involved).
    void (*clearBackBuffer)(struct IDirect3DDevice9* device, uint32_t argb);

    // Packed ARGB of one back-buffer pixel; 0 outside the buffer. With an X8R8G8B8 back buffer the
    // alpha byte reads 0xFF.
    uint32_t (*readPixel)(struct IDirect3DDevice9* device, uint32_t x, uint32_t y);
    void (*backBufferSize)(struct IDirect3DDevice9* device, uint32_t* width, uint32_t* height);

    // The same for any surface of this DLL (back buffer, render target, texture level).
    uint32_t (*readSurfacePixel)(struct IDirect3DSurface9* surface, uint32_t x, uint32_t y);

    // Writes the back buffer (or a surface) as an 8-bit RGBA PNG; alpha is written as stored
    // (0xFF for X8R8G8B8). Returns non-zero on success.
    int (*writePng)(struct IDirect3DDevice9* device, const char* path);
    int (*writeSurfacePng)(struct IDirect3DSurface9* surface, const char* path);

    // Draws accepted but not rasterised: a shader bound, an FVF other than 0x144, a vertex
    // declaration instead of an FVF, sRGB writes, or points and lines.
    uint32_t (*unsupportedDrawCount)(struct IDirect3DDevice9* device);

    // Release calls made on an object of this device whose count was already 0 (a counting fault
    // of the caller; the call returns 0 and changes nothing).
    uint32_t (*overReleaseCount)(struct IDirect3DDevice9* device);

    // Number of Present calls that succeeded.
    uint32_t (*presentCount)(struct IDirect3DDevice9* device);

    // ---- Where the time goes

    // Processor time-stamp ticks (__rdtsc) spent inside the device's own calls so far, from
    // entry to return, on the device's thread: on a real device the Direct3D runtime and
    // whatever it waits for, on the stand-in its rasteriser. The reader converts them with its
    // own clock; nested calls count once.
    uint64_t (*ticksInCalls)(struct IDirect3DDevice9* device);

    // ---- What this device cannot do

    // Calls of a control this device does nothing for (failure injection, a pure device on a
    // real device); always 0 on the stand-in.
    uint32_t (*unavailableControlCalls)(void);
} SimDeviceControl;

typedef const SimDeviceControl* (*SimControlEntry)(void);

#ifdef __cplusplus
}
#endif
