#pragma once
// A scripted operating system: a settable clock, held keys, the foreground process, the
// library's file name, an in-memory settings file that answers like GetPrivateProfileStringW,
// named mutexes with reference counts, files, four XInput pads and a keystroke queue.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/platform.h"

namespace keldor::fakes {

class FakePlatform : public Platform {
public:
    static constexpr std::uint32_t kErrorDeviceNotConnected = 1167;
    static constexpr std::uint32_t kErrorEmpty = 4306;

    // Clock, keys and focus.
    std::uint64_t now = 1'000'000;
    std::set<std::int32_t> keysDown;
    std::uint32_t currentProcessId = 4242;
    std::uint32_t foregroundProcessId = 4242;

    // GetModuleFileNameW of our library.
    std::wstring moduleFileName = L"C:\\Games\\GTA San Andreas\\KELDOR.Wheel.asi";
    std::uintptr_t lastModuleAsked = 0;

    // The settings file: only `profilePath` answers (empty = any path).
    std::wstring profilePath;
    void SetProfile(const std::wstring& section, const std::wstring& key,
                    const std::wstring& value);
    void ClearProfile() { profile_.clear(); }
    // Every (section, key) asked, in order.
    std::vector<std::pair<std::wstring, std::wstring>> profileReads;
    std::vector<std::wstring> profilePathsAsked;

    // Named mutexes: the names currently existing, and handles handed out.
    bool failMutexCreation = false;
    std::vector<std::wstring> mutexNamesCreated;
    std::map<std::wstring, int> mutexReferences;
    std::set<std::uintptr_t> openHandles;
    std::vector<std::uintptr_t> closedHandles;

    std::set<std::wstring> existingFiles;
    // Files ReadSmallFile hands out whole, by path, and the paths it was asked for.
    std::map<std::wstring, std::vector<std::uint8_t>> fileBytes;
    std::vector<std::wstring> filesRead;

    // XInput: four pads, a keystroke queue, and which entry points can be found.
    std::array<PadState, 4> pads{};
    std::array<bool, 4> padConnected{};
    bool stateReaderAvailable = true;
    bool keystrokeReaderAvailable = true;
    std::deque<PadKeystroke> keystrokes;
    int stateLoads = 0;
    int keystrokeLoads = 0;
    int readerReleases = 0;
    // XInputGetState and XInputGetKeystroke calls, and the user index each last asked.
    int statePolls = 0;
    int keystrokePolls = 0;
    std::uint32_t lastStateIndex = 0xFFFFFFFF;
    std::uint32_t lastKeystrokeIndex = 0xFFFFFFFF;

    // Modules pinned, in order.
    std::vector<std::uintptr_t> pinnedModules;
    bool pinSucceeds = true;

    // COM.
    bool comStartResult = true;
    int comStarts = 0;
    int comStops = 0;

    std::uint64_t TickCount() override { return now; }
    bool KeyDown(std::int32_t virtualKey) override { return keysDown.count(virtualKey) != 0; }
    std::uint32_t ForegroundProcessId() override { return foregroundProcessId; }
    std::uint32_t CurrentProcessId() override { return currentProcessId; }
    std::uint32_t ModuleFileName(std::uintptr_t module, wchar_t* buffer,
                                 std::uint32_t capacity) override;
    std::uint32_t ReadProfileString(const wchar_t* section, const wchar_t* key, wchar_t* buffer,
                                    std::uint32_t capacity, const wchar_t* path) override;
    std::uintptr_t CreateNamedMutex(const wchar_t* name, bool* alreadyExisted) override;
    void CloseHandle(std::uintptr_t handle) override;
    bool FileExists(const wchar_t* path) override { return existingFiles.count(path) != 0; }
    bool ReadSmallFile(const wchar_t* path, std::uint8_t* buffer, std::size_t capacity,
                       std::size_t* size) override;
    bool LoadPadStateReader() override;
    std::uint32_t PadGetState(std::uint32_t userIndex, PadState* state) override;
    bool LoadKeystrokeReader() override;
    std::uint32_t PadGetKeystroke(std::uint32_t userIndex, PadKeystroke* keystroke) override;
    void ReleasePadReaders() override { ++readerReleases; }
    bool PinModule(std::uintptr_t module) override {
        pinnedModules.push_back(module);
        return pinSucceeds;
    }
    bool ComStart() override;
    void ComStop() override { ++comStops; }

private:
    static std::wstring Lower(std::wstring text);
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> profile_;
    std::map<std::uintptr_t, std::wstring> handleNames_;
    std::uintptr_t nextHandle_ = 0x100;
};

}  // namespace keldor::fakes
