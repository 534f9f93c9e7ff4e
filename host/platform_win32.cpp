// The platform port inside the game: kernel32, user32, ole32 and XInput.

#include <windows.h>
#include <objbase.h>
#include <xinput.h>

#include "host/system_ports.h"

namespace keldor {

namespace {

// LoadLibraryExW's flag to search System32 only (Windows 8, or 7 with KB2533623).
constexpr DWORD kSearchSystem32 = 0x00000800;

using GetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using GetKeystrokeFn = DWORD(WINAPI*)(DWORD, DWORD, XINPUT_KEYSTROKE*);

bool Pin(const void* address) {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

// One export of an XInput library loaded for it. The library is pinned and never freed:
// Wine's XInput waits at DLL_PROCESS_DETACH for its update thread, and the loader unmaps
// the library before that thread has returned from signalling, so the thread resumes in
// memory that is gone and the game crashes. The game never loads XInput itself, so our
// reference would be the last one.
template <class Function>
Function LookUp(HMODULE library, const char* name) {
    if (!library) return nullptr;
    Pin(library);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class Win32Platform final : public Platform {
public:
    std::uint64_t TickCount() override { return GetTickCount64(); }
    bool KeyDown(std::int32_t virtualKey) override {
        return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
    }
    std::uint32_t ForegroundProcessId() override {
        HWND window = GetForegroundWindow();
        if (!window) return 0;
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return process;
    }
    std::uint32_t CurrentProcessId() override { return GetCurrentProcessId(); }
    std::uint32_t ModuleFileName(std::uintptr_t module, wchar_t* buffer,
                                 std::uint32_t capacity) override {
        return GetModuleFileNameW(reinterpret_cast<HMODULE>(module), buffer, capacity);
    }
    std::uint32_t ReadProfileString(const wchar_t* section, const wchar_t* key, wchar_t* buffer,
                                    std::uint32_t capacity, const wchar_t* path) override {
        return GetPrivateProfileStringW(section, key, L"", buffer, capacity, path);
    }
    std::uintptr_t CreateNamedMutex(const wchar_t* name, bool* alreadyExisted) override {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        if (alreadyExisted) *alreadyExisted = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
        return reinterpret_cast<std::uintptr_t>(mutex);
    }
    void CloseHandle(std::uintptr_t handle) override {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
    bool FileExists(const wchar_t* path) override {
        return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    }
    bool ReadSmallFile(const wchar_t* path, std::uint8_t* buffer, std::size_t capacity,
                       std::size_t* size) override {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        // One byte more than fits tells a file that is too large from one that just fits.
        std::size_t total = 0;
        bool ok = true;
        for (;;) {
            std::uint8_t spill = 0;
            std::uint8_t* into = total < capacity ? buffer + total : &spill;
            const DWORD want = total < capacity ? DWORD(capacity - total) : 1;
            DWORD got = 0;
            if (!ReadFile(file, into, want, &got, nullptr)) {
                ok = false;
                break;
            }
            if (got == 0) break;
            total += got;
            if (total > capacity) {
                ok = false;
                break;
            }
        }
        ::CloseHandle(file);
        *size = ok ? total : 0;
        return ok;
    }
    // XInputGetState is looked up rather than imported: without it the loader would refuse
    // the whole plug-in, HUD and keyboard included. The library is found where the game's
    // own import of it would be (a controller wrapper beside the game counts). Called from
    // the game's main thread, never under the loader lock.
    bool LoadPadStateReader() override {
        if (!getState_)
            getState_ = LookUp<GetStateFn>(LoadLibraryExW(L"xinput9_1_0.dll", nullptr, 0),
                                           "XInputGetState");
        return getState_ != nullptr;
    }
    std::uint32_t PadGetState(std::uint32_t userIndex, PadState* state) override {
        if (!getState_) return ERROR_DEVICE_NOT_CONNECTED;
        XINPUT_STATE raw{};
        const DWORD result = getState_(userIndex, &raw);
        if (result != ERROR_SUCCESS) return result;
        state->packetNumber = raw.dwPacketNumber;
        state->buttons = raw.Gamepad.wButtons;
        state->leftTrigger = raw.Gamepad.bLeftTrigger;
        state->rightTrigger = raw.Gamepad.bRightTrigger;
        state->thumbLX = raw.Gamepad.sThumbLX;
        state->thumbLY = raw.Gamepad.sThumbLY;
        state->thumbRX = raw.Gamepad.sThumbRX;
        state->thumbRY = raw.Gamepad.sThumbRY;
        return ERROR_SUCCESS;
    }
    // Called from the game's main thread, never under the loader lock.
    bool LoadKeystrokeReader() override {
        if (!getKeystroke_)
            getKeystroke_ = LookUp<GetKeystrokeFn>(
                LoadLibraryExW(L"XInput1_4.dll", nullptr, kSearchSystem32), "XInputGetKeystroke");
        return getKeystroke_ != nullptr;
    }
    std::uint32_t PadGetKeystroke(std::uint32_t userIndex, PadKeystroke* keystroke) override {
        if (!getKeystroke_) return ERROR_DEVICE_NOT_CONNECTED;
        XINPUT_KEYSTROKE raw{};
        const DWORD result = getKeystroke_(userIndex, 0, &raw);
        if (result != ERROR_SUCCESS) return result;
        keystroke->virtualKey = raw.VirtualKey;
        keystroke->flags = raw.Flags;
        keystroke->userIndex = raw.UserIndex;
        keystroke->hidCode = raw.HidCode;
        return ERROR_SUCCESS;
    }
    // At a dynamic unload: nothing calls into XInput any more. The libraries stay loaded
    // (see LookUp).
    void ReleasePadReaders() override {
        getState_ = nullptr;
        getKeystroke_ = nullptr;
    }
    bool PinModule(std::uintptr_t module) override {
        return Pin(reinterpret_cast<const void*>(module));
    }
    bool ComStart() override {
        // S_OK and S_FALSE both owe a CoUninitialize; another apartment model owes none.
        return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    void ComStop() override { CoUninitialize(); }

private:
    GetStateFn getState_ = nullptr;
    GetKeystrokeFn getKeystroke_ = nullptr;
};

Win32Platform gPlatform;

}  // namespace

Platform& SystemPlatform() { return gPlatform; }

}  // namespace keldor
