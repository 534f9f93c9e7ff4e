#pragma once
// The operating system as the core needs it: clock, keyboard, focus, the settings file,
// the instance mutex, files, gamepad and COM. platform_win32.cpp forwards to kernel32,
// user32, ole32 and XInput; native tests script every answer.

#include <cstddef>
#include <cstdint>

namespace keldor {

// XINPUT_GAMEPAD as the core reads it.
struct PadState {
    std::uint32_t packetNumber = 0;
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0;
    std::uint8_t rightTrigger = 0;
    std::int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

// XINPUT_KEYSTROKE as the core reads it.
struct PadKeystroke {
    std::uint16_t virtualKey = 0;
    std::uint16_t flags = 0;
    std::uint8_t userIndex = 0;
    std::uint8_t hidCode = 0;
};

class Platform {
public:
    // GetTickCount64.
    virtual std::uint64_t TickCount() = 0;
    // GetAsyncKeyState's most significant bit.
    virtual bool KeyDown(std::int32_t virtualKey) = 0;
    // GetWindowThreadProcessId(GetForegroundWindow()) and GetCurrentProcessId().
    virtual std::uint32_t ForegroundProcessId() = 0;
    virtual std::uint32_t CurrentProcessId() = 0;

    // GetModuleFileNameW of the given module (our own library): characters written.
    virtual std::uint32_t ModuleFileName(std::uintptr_t module, wchar_t* buffer,
                                         std::uint32_t capacity) = 0;
    // GetPrivateProfileStringW with an empty default: characters written.
    virtual std::uint32_t ReadProfileString(const wchar_t* section, const wchar_t* key,
                                            wchar_t* buffer, std::uint32_t capacity,
                                            const wchar_t* path) = 0;
    // CreateMutexW(nullptr, FALSE, name): 0 on failure; alreadyExisted reports error 183.
    virtual std::uintptr_t CreateNamedMutex(const wchar_t* name, bool* alreadyExisted) = 0;
    virtual void CloseHandle(std::uintptr_t handle) = 0;
    // GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES.
    virtual bool FileExists(const wchar_t* path) = 0;
    // The whole file into buffer (CreateFileW and ReadFile): false when it cannot be opened
    // or read, or holds more than capacity bytes.
    virtual bool ReadSmallFile(const wchar_t* path, std::uint8_t* buffer, std::size_t capacity,
                               std::size_t* size) = 0;

    // XInput 9.1.0's XInputGetState, looked up on first use; false when the library or the
    // export is missing (the gamepad then stays off, the rest of the plug-in works).
    virtual bool LoadPadStateReader() = 0;
    // XInputGetState: 0 on success, a Win32 error code otherwise.
    virtual std::uint32_t PadGetState(std::uint32_t userIndex, PadState* state) = 0;
    // XInput1_4's XInputGetKeystroke; false when the library or the export is missing.
    virtual bool LoadKeystrokeReader() = 0;
    virtual std::uint32_t PadGetKeystroke(std::uint32_t userIndex, PadKeystroke* keystroke) = 0;
    // Forgets the two lookups at a dynamic unload: nothing calls into XInput afterwards. The
    // libraries stay loaded until the process ends (Wine's XInput crashes when unloaded).
    virtual void ReleasePadReaders() = 0;

    // GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | ..._FROM_ADDRESS) on a module: it
    // stays mapped until the process ends, whatever FreeLibrary calls follow. True when
    // pinned.
    virtual bool PinModule(std::uintptr_t module) = 0;
    // CoInitializeEx(apartment threaded) and CoUninitialize: true when a matching
    // uninitialise is owed.
    virtual bool ComStart() = 0;
    virtual void ComStop() = 0;

protected:
    ~Platform() = default;
};

}  // namespace keldor
