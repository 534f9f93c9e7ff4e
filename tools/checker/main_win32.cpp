// KELDOR.Wheel.Check for Windows. Most players double-click it or drop gta_sa.exe onto it:
// without an argument it checks gta_sa.exe beside itself or in the folder above, and when
// Windows opened a console window just for it, that window stays until Enter is pressed.
// Paths are wide throughout, so a game folder or user name in any script can be named.

#include <windows.h>

#include <string>
#include <vector>

#include "tools/checker/checker.h"
#include "tools/checker/game_search.h"

namespace {

using keldor::checker::CheckResult;

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr,
                            nullptr);
    }
    return text;
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(n > 0 ? std::size_t(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), n);
    return text;
}

// Our own path, however long the folders above it are.
std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

CheckResult CheckWidePath(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return keldor::checker::CannotCheck(keldor::checker::kCannotOpen);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            return keldor::checker::CannotCheck(keldor::checker::kCannotRead);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > keldor::checker::kMaxExecutableBytes) {
            return keldor::checker::CannotCheck(keldor::checker::kFarTooLarge);
        }
    }
    return keldor::checker::CheckBytes(bytes.data(), bytes.size());
}

// To a console in its own characters; to a pipe or file as UTF-8.
void Write(DWORD which, const std::string& utf8) {
    const HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = Wide(utf8);
        WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    }
}

// A console whose only process is ours was opened for us (a double-click or a drop) and
// closes when we end; one shared with a command prompt, or no console at all, is left alone.
bool ConsoleIsOurs() {
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void WaitForEnter() {
    Write(STD_OUTPUT_HANDLE, "\nPress Enter to close this window.\n");
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(in);
    wchar_t line[64];
    DWORD got = 0;
    ReadConsoleW(in, line, 64, &got, nullptr);
}

int Run(int argc, wchar_t** argv) {
    std::wstring path;
    if (argc == 2) path = argv[1];
    if (argc == 1) {
        path = keldor::checker::FindGameExecutable(std::wstring_view(OwnPath()), FileExists);
    }
    if (path.empty()) {
        Write(STD_ERROR_HANDLE, argc == 1 ? keldor::checker::kNoGameFound
                                          : "usage: KELDOR.Wheel.Check [path of gta_sa.exe]\n");
        return keldor::checker::kNotUsable;
    }
    const CheckResult result = CheckWidePath(path);
    Write(STD_OUTPUT_HANDLE, keldor::checker::FormatReport(Utf8(path), result));
    return result.exitCode;
}

}  // namespace

// wmain (linked with -municode): the arguments as Windows holds them, in any script.
int wmain(int argc, wchar_t** argv) {
    const int code = Run(argc, argv);
    if (ConsoleIsOurs()) WaitForEnter();
    return code;
}
