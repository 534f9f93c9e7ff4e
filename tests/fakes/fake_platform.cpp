/*
 * Answers Windows-style calls from public fields and records what was asked. Settings live in a
 * map keyed by lowercased section and key. Mutex handles map to names, and names carry reference
 * counts, so CreateNamedMutex and CloseHandle agree on which names still exist. Pad calls check
 * the index and connection before answering.
 */
#include "tests/fakes/fake_platform.h"

#include <algorithm>
#include <cwctype>

namespace keldor::fakes {

std::wstring FakePlatform::Lower(std::wstring text) {
    // Lowercasing both on store and on lookup makes section and key matching case-insensitive.
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

void FakePlatform::SetProfile(const std::wstring& section, const std::wstring& key,
                              const std::wstring& value) {
    profile_[{Lower(section), Lower(key)}] = value;
}

std::uint32_t FakePlatform::ModuleFileName(std::uintptr_t module, wchar_t* buffer,
                                           std::uint32_t capacity) {
    lastModuleAsked = module;
    if (capacity == 0) return 0;
    // Like GetModuleFileNameW: a name that does not fit is cut, terminated, and the full
    // capacity is returned.
    const std::size_t length = moduleFileName.size();
    // A 40-character name with capacity 10 copies 9 characters plus the terminator and returns 10.
    const std::size_t copied = std::min<std::size_t>(length, capacity - 1);
    std::copy_n(moduleFileName.data(), copied, buffer);
    buffer[copied] = L'\0';
    return length >= capacity ? capacity : static_cast<std::uint32_t>(length);
}

std::uint32_t FakePlatform::ReadProfileString(const wchar_t* section, const wchar_t* key,
                                              wchar_t* buffer, std::uint32_t capacity,
                                              const wchar_t* path) {
    // Every request is recorded, including those with zero capacity.
    profileReads.emplace_back(section, key);
    profilePathsAsked.emplace_back(path);
    if (capacity == 0) return 0;
    std::wstring value;
    // A path other than profilePath, or a missing key, answers an empty string and 0.
    if (profilePath.empty() || profilePath == path) {
        auto it = profile_.find({Lower(section), Lower(key)});
        if (it != profile_.end()) value = it->second;
    }
    // Like GetPrivateProfileStringW: cut to capacity - 1 characters, terminated, and the
    // number of characters copied returned.
    const std::size_t copied = std::min<std::size_t>(value.size(), capacity - 1);
    // The value "abc" with capacity 3 gives "ab" and returns 2.
    std::copy_n(value.data(), copied, buffer);
    buffer[copied] = L'\0';
    return static_cast<std::uint32_t>(copied);
}

std::uintptr_t FakePlatform::CreateNamedMutex(const wchar_t* name, bool* alreadyExisted) {
    mutexNamesCreated.emplace_back(name);
    // The name is recorded before failing, so failed attempts stay visible.
    if (failMutexCreation) return 0;
    int& references = mutexReferences[name];
    // The name already existed when another handle to it is still open.
    if (alreadyExisted) *alreadyExisted = references > 0;
    ++references;
    const std::uintptr_t handle = nextHandle_;
    // Handles start at 0x100 and step by 4, so each one is distinct.
    nextHandle_ += 4;
    openHandles.insert(handle);
    handleNames_[handle] = name;
    return handle;
}

void FakePlatform::CloseHandle(std::uintptr_t handle) {
    closedHandles.push_back(handle);
    // Every close is recorded, but an unknown or already closed handle changes nothing else.
    if (!openHandles.erase(handle)) return;
    auto name = handleNames_.find(handle);
    if (name != handleNames_.end()) {
        // Dropping a name at zero keeps mutexReferences to names that still exist.
        if (--mutexReferences[name->second] <= 0) mutexReferences.erase(name->second);
        handleNames_.erase(name);
    }
}

bool FakePlatform::LoadPadStateReader() {
    ++stateLoads;
    return stateReaderAvailable;
}

std::uint32_t FakePlatform::PadGetState(std::uint32_t userIndex, PadState* state) {
    ++statePolls;
    lastStateIndex = userIndex;
    // An index past the four pads, or a disconnected pad, answers the not-connected code.
    if (userIndex >= pads.size() || !padConnected[userIndex]) return kErrorDeviceNotConnected;
    *state = pads[userIndex];
    return 0;
}

bool FakePlatform::LoadKeystrokeReader() {
    ++keystrokeLoads;
    return keystrokeReaderAvailable;
}

std::uint32_t FakePlatform::PadGetKeystroke(std::uint32_t userIndex, PadKeystroke* keystroke) {
    ++keystrokePolls;
    lastKeystrokeIndex = userIndex;
    if (userIndex >= pads.size() || !padConnected[userIndex]) return kErrorDeviceNotConnected;
    // The connection is checked before the queue, so polling a disconnected pad leaves the
    // keystrokes queued.
    if (keystrokes.empty()) return kErrorEmpty;
    *keystroke = keystrokes.front();
    keystrokes.pop_front();
    return 0;
}

bool FakePlatform::ReadSmallFile(const wchar_t* path, std::uint8_t* buffer, std::size_t capacity,
                                 std::size_t* size) {
    filesRead.emplace_back(path);
    const auto found = fileBytes.find(path);
    // A file larger than capacity fails without writing to the buffer or size.
    if (found == fileBytes.end() || found->second.size() > capacity) return false;
    std::copy(found->second.begin(), found->second.end(), buffer);
    *size = found->second.size();
    return true;
}

bool FakePlatform::ComStart() {
    ++comStarts;
    return comStartResult;
}

}  // namespace keldor::fakes
