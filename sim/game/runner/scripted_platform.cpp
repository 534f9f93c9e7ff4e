/*
 * Replaces a loaded module's import address table entries for a fixed set of system functions with
 * scripted versions that all read and update the one ScriptedPlatform returned by Platform().
 * ScriptImports walks the module's 32-bit import descriptors, matches each by-name import against
 * the replacement table and rewrites the entry with the page made writable for the store. Clock,
 * key, focus and gamepad calls answer from the scripted fields and bump call counters. The loader,
 * free, pin and VirtualProtect replacements pass through to the system while recording what
 * happened, and LoadLibraryExW, GetProcAddress and VirtualProtect can be scripted to fail.
 */
#include "game/runner/scripted_platform.h"

#include <cstring>

namespace sim {

namespace {

// The simulated game's window, and another program's window for "focus lost".
HWND const GameWindow = reinterpret_cast<HWND>(0x00010010);
HWND const OtherWindow = reinterpret_cast<HWND>(0x00020020);

constexpr DWORD PadNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
constexpr DWORD NoKeystroke = 4306;      // ERROR_EMPTY

struct PadState {  // XINPUT_STATE
    DWORD packet;
    WORD buttons;
    BYTE leftTrigger, rightTrigger;
    SHORT thumbLX, thumbLY, thumbRX, thumbRY;
};

struct Keystroke {  // XINPUT_KEYSTROKE
    WORD virtualKey;
    WCHAR unicode;
    WORD flags;
    BYTE userIndex;
    BYTE hidCode;
};

ULONGLONG WINAPI ScriptedTickCount64() {
    ++Platform().tickCalls;
    return Platform().now;
}

SHORT WINAPI ScriptedAsyncKeyState(int key) {
    ++Platform().keyCalls;
    // Keys outside the 0..255 range of keyDown read as up instead of indexing past the array; a
    // held key sets only the high bit, so a caller testing the sign or 0x8000 sees it down.
    if (key < 0 || key > 255) return 0;
    return Platform().keyDown[key] ? static_cast<SHORT>(0x8000) : 0;
}

HWND WINAPI ScriptedForegroundWindow() {
    ++Platform().focusCalls;
    // Focus is decided only by which handle comes back; ScriptedWindowThreadProcessId then maps
    // GameWindow to this process and thread and OtherWindow to other ids.
    return Platform().focused ? GameWindow : OtherWindow;
}

DWORD WINAPI ScriptedWindowThreadProcessId(HWND window, LPDWORD processId) {
    const bool ours = window == GameWindow;
    // Any other window gets a process id 4 above ours, so a caller comparing it with
    // GetCurrentProcessId() sees a different process.
    if (processId) *processId = ours ? GetCurrentProcessId() : GetCurrentProcessId() + 4;
    return ours ? GetCurrentThreadId() : 0x4242;
}

DWORD WINAPI ScriptedXInputGetState(DWORD index, PadState* state) {
    ScriptedPlatform& p = Platform();
    ++p.padCalls;
    // The time is logged before the connection check, so polls that fail are counted and timed
    // too.
    p.padPollTimes.push_back(p.now);
    p.lastPadIndexAsked = index;
    // Only the one scripted pad index answers; any other index or a null state reports the pad
    // disconnected and leaves *state untouched.
    if (!p.padConnected || index != p.padIndex || !state) return PadNotConnected;
    state->packet = p.padPacket;
    state->buttons = p.padButtons;
    state->leftTrigger = p.leftTrigger;
    state->rightTrigger = p.rightTrigger;
    state->thumbLX = p.thumbLX;
    state->thumbLY = p.thumbLY;
    state->thumbRX = p.thumbRX;
    state->thumbRY = p.thumbRY;
    return ERROR_SUCCESS;
}

DWORD WINAPI ScriptedXInputGetKeystroke(DWORD index, DWORD, Keystroke* keystroke) {
    ScriptedPlatform& p = Platform();
    ++p.keystrokeCalls;
    // 0xFF, XInput's any-user index, is accepted as well as padIndex.
    if (!p.padConnected || (index != p.padIndex && index != 0xFF)) return PadNotConnected;
    // Connected with nothing queued gives the empty code, which is distinct from disconnected.
    if (p.keystrokes.empty() || !keystroke) return NoKeystroke;
    // Zeroing first leaves unicode and hidCode at 0; the queued keystroke is consumed only on this
    // successful path.
    std::memset(keystroke, 0, sizeof *keystroke);
    keystroke->virtualKey = p.keystrokes.front().virtualKey;
    keystroke->flags = p.keystrokes.front().flags;
    keystroke->userIndex = static_cast<BYTE>(p.padIndex);
    p.keystrokes.pop_front();
    return ERROR_SUCCESS;
}

// The real VirtualProtect, except for the one address a scenario makes it fail at.
BOOL WINAPI ScriptedVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    ScriptedPlatform& p = Platform();
    ++p.protectCalls;
    const auto start = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    // Fails when failProtectAt lies in [start, start + size): start 0x401000 with size 5 fails for
    // 0x401000..0x401004. Zero turns the check off.
    if (p.failProtectAt != 0 && p.failProtectAt >= start && p.failProtectAt < start + size) {
        ++p.protectFailures;
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    return VirtualProtect(address, size, protection, previous);
}

// Both XInput entry points are looked up at run time; every other lookup goes to the system.
FARPROC WINAPI ScriptedGetProcAddress(HMODULE module, LPCSTR name) {
    ScriptedPlatform& p = Platform();
    // Values at or below 0xFFFF are ordinals, not string pointers, and must not reach strcmp.
    const bool byName = reinterpret_cast<std::uintptr_t>(name) > 0xFFFF;
    if (byName && std::strcmp(name, "XInputGetKeystroke") == 0) {
        ++p.keystrokeLookups;
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ScriptedXInputGetKeystroke));
    }
    if (byName && std::strcmp(name, "XInputGetState") == 0) {
        ++p.stateLookups;
        // The lookup is counted even when the entry is scripted as missing.
        if (p.stateEntryMissing) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ScriptedXInputGetState));
    }
    // Every other name, and every ordinal lookup, gets the system's answer.
    return GetProcAddress(module, name);
}

// The system's loader, except that XInput1_4.dll can be made missing; what the plug-in
// loads and frees is recorded.
HMODULE WINAPI ScriptedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    ScriptedPlatform& p = Platform();
    // The match is case-insensitive but on the whole string, so a name carrying a directory path
    // does not match.
    if (name && lstrcmpiW(name, L"XInput1_4.dll") == 0) {
        ++p.keystrokeLibraryLoads;
        p.keystrokeLibraryFlags = flags;
        // The flags are recorded before the missing check, so a failed load still shows how it was
        // asked for.
        if (p.keystrokeLibraryMissing) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    HMODULE module = LoadLibraryExW(name, file, flags);
    // Only successful loads are recorded; a scripted-missing XInput1_4.dll never reaches the
    // system loader and leaves no entry.
    if (module) p.librariesLoaded.push_back(module);
    return module;
}

// The system's GetModuleHandleExW; the modules pinned through it are recorded.
BOOL WINAPI ScriptedGetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
    const BOOL found = GetModuleHandleExW(flags, name, module);
    // Only successful calls with the pin flag are recorded; plain lookups are not.
    if (found && (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0 && module)
        Platform().modulesPinned.push_back(*module);
    return found;
}

BOOL WINAPI ScriptedFreeLibrary(HMODULE module) {
    // The free is recorded before it reaches the system, whatever the system call returns.
    Platform().librariesFreed.push_back(module);
    return FreeLibrary(module);
}

struct Replacement {
    const char* name;
    void* function;
};

// The import names ScriptImports rewrites; an import not listed keeps its system target.
const Replacement replacements[] = {
    {"GetTickCount64", reinterpret_cast<void*>(&ScriptedTickCount64)},
    {"GetAsyncKeyState", reinterpret_cast<void*>(&ScriptedAsyncKeyState)},
    {"GetForegroundWindow", reinterpret_cast<void*>(&ScriptedForegroundWindow)},
    {"GetWindowThreadProcessId", reinterpret_cast<void*>(&ScriptedWindowThreadProcessId)},
    {"GetProcAddress", reinterpret_cast<void*>(&ScriptedGetProcAddress)},
    {"LoadLibraryExW", reinterpret_cast<void*>(&ScriptedLoadLibraryExW)},
    {"FreeLibrary", reinterpret_cast<void*>(&ScriptedFreeLibrary)},
    {"GetModuleHandleExW", reinterpret_cast<void*>(&ScriptedGetModuleHandleExW)},
    {"VirtualProtect", reinterpret_cast<void*>(&ScriptedVirtualProtect)},
};

// Exact, case-sensitive match on the import name; null tells the caller to leave the entry alone.
void* ReplacementFor(const char* name) {
    for (const Replacement& r : replacements)
        if (std::strcmp(r.name, name) == 0) return r.function;
    return nullptr;
}

void WriteEntry(void** entry, void* function) {
    DWORD previous, scratch;
    // The entry's page is made writable for the one pointer store, and its previous protection is
    // put back afterwards.
    VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &previous);
    *entry = function;
    VirtualProtect(entry, sizeof(void*), previous, &scratch);
}

}  // namespace

ScriptedPlatform& Platform() {
    // A function-local static gives one instance for the process, created on first call and shared
    // by the scenario and every scripted function.
    static ScriptedPlatform platform;
    return platform;
}

std::uint32_t ScriptImports(HMODULE module) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The headers are read as 32-bit PE, matching the 32-bit thunks walked below.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory has nothing to rewrite and returns 0.
    if (dir.VirtualAddress == 0) return 0;
    std::uint32_t changed = 0;
    // The descriptor array ends at the first entry whose Name is zero.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        // After loading, FirstThunk holds resolved addresses, so names are read from
        // OriginalFirstThunk when it is present.
        const DWORD namesRva = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + namesRva);
        auto** entries = reinterpret_cast<void**>(base + d->FirstThunk);
        // Each thunk list ends at a zero entry; names[i] and entries[i] describe the same import.
        for (std::uint32_t i = 0; names[i].u1.AddressOfData; ++i) {
            // Ordinal imports carry no name to match and are skipped.
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            if (void* f = ReplacementFor(reinterpret_cast<const char*>(byName->Name))) {
                WriteEntry(&entries[i], f);
                ++changed;
            }
        }
    }
    // Counts rewritten entries, so a listed name imported through two descriptors counts twice.
    return changed;
}

}  // namespace sim
