#pragma once
// The weapon wheel on screen: one frame of drawing on the game's device. The draw hook
// fills a WheelFrame (wheel/wheel_frame.h) from the wheel's record, its times and the
// settings, and hands it to DrawWheel each frame.

#include "graphics/gpu.h"
#include "graphics/renderer2d.h"
#include "host/program_record.h"
#include "weapons/inventory.h"
#include "weapons/weapon_catalogue.h"
#include "wheel/wheel_frame.h"

namespace keldor {

struct Renderer2D;

// ---- Drawing --------------------------------------------------------------------------

// Draws one frame of the wheel over the game's HUD with the program-wide wheel graphics
// (WheelRenderer), filling its drawing context for the pass. True when the frame was drawn
// and the device still reports itself usable; false when the graphics are not ready, the
// device is missing, not the bound one or lost, the viewport or device state cannot be
// read, or the text atlas cannot be prepared. The device state is given back on every path.
// A frame equal to the last one drawn, on the same device, screen, text atlas and pictures,
// sends the kept draws again without making a vertex.
bool DrawWheel(GpuDevice device, const wchar_t* moduleDir, const WheelFrame& frame);

// The frame the wheel's stream keeps and where it went, for the program's list of records.
ProgramRecord KeptFrameRecord();
ProgramRecord KeptTargetRecord();

// One of the eight category panels, centred at (x, y) in layout units. Requires the
// wheel's 2D pipeline state and transform (set by DrawWheel).
void DrawCategoryPanel(const Renderer2D& renderer, float x, float y, WeaponCategory sector,
                       const WeaponEntry& entry, bool selected, float selectionProgress);

// The ammunition read-out under the centre weapon's name, in the same layout coordinates.
void DrawAmmoText(const Renderer2D& renderer, const WeaponEntry& entry, bool unlimitedAmmo);

}  // namespace keldor
