// The game's address range inside the simulator's own image: the linker places this
// section at 0x401000 (sim/CMakeLists.txt), right after the image headers at 0x400000, so
// that VirtualQuery of any game address reports the simulator's image as its allocation
// base, as it does for the game's executable.

#include "game/host/game_layout.h"

__attribute__((section(".hostmem"), used))
unsigned char hostMemory[sim::game::ImageEnd - sim::game::ImageStart];
