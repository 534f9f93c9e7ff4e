#pragma once
// The pass's vertex stream: every primitive is a short run of pre-transformed vertices sent
// with DrawPrimitiveUP; nothing here allocates per frame or creates a vertex buffer, so
// nothing needs re-creating after the game resets its device.
//
// A wheel pass draws nearly everything as one triangle strip with one texture (the text
// atlas) bound: text samples its glyphs, shapes an opaque white texel of it, so modulating
// by the vertex colour leaves their colour as it is. Shapes join the strip in painter's order,
// linked by degenerate triangles, each starting on an even vertex so its triangles keep the
// vertex order they would have drawn alone. A picture ends the strip, draws on its own and the
// strip goes on after it. Stage 0 and sampler 0 are set only where a draw needs a value the
// device does not hold already.
//
// The stream keeps what it drew: each draw's vertices stay in the storage, one after another,
// and the draws are listed with their states, so that a pass whose picture has not changed
// can send the same draws again (ReplayStream) without making a single vertex.

#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/gpu.h"

namespace keldor {

inline constexpr std::uint32_t kStreamCapacity = 12288;  // vertices
// Draws kept for a replay: the pictures split the strip, and so does narrowed text, which
// draws with its own filter.
inline constexpr std::uint32_t kStreamDrawCapacity = 64;

// Zero until BeginStream fills them, so the program-wide stream is all zero at load.
struct StreamDrawState {
    GpuTexture texture;
    std::uint32_t srcBlend;
    std::uint32_t minMagFilter;
    std::uint32_t mipFilter;
};

// One draw of the stream: a triangle strip of `count` vertices from `first` in the storage.
struct StreamDraw {
    StreamDrawState state;
    std::uint32_t first;
    std::uint32_t count;
};

struct DrawStream {
    StreamDrawState strip{};   // what the strip draws with
    StreamDrawState device{};  // what the device holds
    std::uint32_t textFilter = 0;  // the pass's min/mag filter (Begin2D's), text at full width
    bool deviceTextureKnown = false;
    std::uint32_t pictureMipFilter = 0;  // for the next pictures
    float whiteU = 0.0f;  // an opaque white texel of the strip's texture
    float whiteV = 0.0f;
    std::uint32_t base = 0;   // where the strip being written starts in the storage
    std::uint32_t count = 0;  // vertices waiting, from base
    std::uint32_t linkFrom = 0;  // first link slot of the strip being written (0: none)
    // The draws since BeginStream. `kept` says that all of them are listed and that their
    // vertices are still in the storage: the stream did not wrap round, list none that did not
    // fit, nor draw anything that was not its own. `recording` counts BeginStream calls, so a
    // pass can tell that nobody began another recording since its own.
    StreamDraw draws[kStreamDrawCapacity]{};
    std::uint32_t drawCount = 0;
    bool kept = false;
    std::uint32_t recording = 0;
    alignas(Vertex2D) unsigned char storage[kStreamCapacity * sizeof(Vertex2D)] = {};

    Vertex2D* Vertices() { return reinterpret_cast<Vertex2D*>(storage) + base; }
};

// The wheel's program-wide stream (too large for the game thread's stack).
DrawStream& WheelStream();

// Starts the stream on the context after Begin2D(context, minMagFilter, mipFilter): the strip
// draws with `texture`, its shapes at texel (whiteU, whiteV).
void BeginStream(DrawContext& context, DrawStream& stream, GpuTexture texture, float whiteU,
                 float whiteV, std::uint32_t minMagFilter, std::uint32_t mipFilter);
// Draws what waits and detaches the stream from the context.
void EndStream(DrawContext& context);
// Draws what waits (before anything that must come after it draws on its own).
void FlushStream(const DrawContext& context);
// The strip's min/mag filter from here on; draws what waits first when it changes. Shapes
// sample the white block, which any filter leaves white.
void SetStripFilter(const DrawContext& context, std::uint32_t minMagFilter);
// Sends the draws of the last recording again, with the same calls in the same order, after
// the same Begin2D; false (nothing sent) when the stream does not hold all of them.
bool ReplayStream(const DrawContext& context, DrawStream& stream);
// Forgets the draws kept, so nothing is replayed until the next recording (device resources
// gone, the device reset).
void ForgetStream(DrawStream& stream);

// Draws what waits and makes room for n more vertices and the link, starting the storage over
// (and giving up the kept draws) when the frame outgrows it.
void MakeStreamRoom(const DrawContext& context, std::uint32_t n);

// Room for a strip of n vertices (n + 3 <= kStreamCapacity) after what already waits; the
// caller writes all n, then calls EndStrip with the first of them. Draws what waits first when
// the stream is full.
inline Vertex2D* BeginStrip(const DrawContext& context, std::uint32_t n) {
    DrawStream& s = *context.stream;
    if (s.base + s.count + n + 3 > kStreamCapacity) MakeStreamRoom(context, n);
    Vertex2D* v = s.Vertices();
    if (s.count == 0) {
        s.count = n;
        s.linkFrom = 0;
        return v;
    }
    // The last vertex again, then the new first vertex once or twice, so the link's triangles
    // are empty and the new strip starts on an even vertex.
    v[s.count] = v[s.count - 1];
    s.linkFrom = s.count + 1;
    const std::uint32_t first = s.count + ((s.count & 1u) != 0 ? 3u : 2u);
    s.count = first + n;
    return v + first;
}
inline void EndStrip(const DrawContext& context, const Vertex2D* first) {
    DrawStream& s = *context.stream;
    if (s.linkFrom == 0) return;
    for (Vertex2D* slot = s.Vertices() + s.linkFrom; slot < first; ++slot) *slot = *first;
}

// A textured quad joins the strip as two triangles (upper left, upper right, lower left;
// lower left, upper right, lower right: a triangle list's order), written in place with its
// link: the text's glyphs, one call each.
inline void StreamQuad(const DrawContext& context, float left, float top, float right,
                       float bottom, std::uint32_t colour, float u0, float v0, float u1,
                       float v1) {
    DrawStream& s = *context.stream;
    if (s.base + s.count + 7 > kStreamCapacity) MakeStreamRoom(context, 4);
    Vertex2D* v = s.Vertices() + s.count;
    if (s.count != 0) {
        v[0] = v[-1];
        PutVertex(v[1], left, top, colour, u0, v0);
        const std::uint32_t link = 2u + (s.count & 1u);
        if (link == 3u) v[2] = v[1];
        v += link;
        s.count += link;
    }
    PutVertex(v[0], left, top, colour, u0, v0);
    PutVertex(v[1], right, top, colour, u1, v0);
    PutVertex(v[2], left, bottom, colour, u0, v1);
    PutVertex(v[3], right, bottom, colour, u1, v1);
    s.count += 4;
}

}  // namespace keldor
