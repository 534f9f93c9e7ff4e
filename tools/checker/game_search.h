#pragma once
// Where the checker looks for the game when it is started without an argument (a
// double-click): gta_sa.exe in its own folder, else in the folder above it, for a checker
// kept with the plug-in in the game's scripts\ folder. Works on paths of either character
// width; both separators are accepted.

#include <string>
#include <string_view>

namespace keldor::checker {

inline constexpr char kGameExecutableName[] = "gta_sa.exe";

namespace detail {

template <class Char>
constexpr bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// The folder part of `path`, ending with its separator; empty when it has none.
template <class Char>
std::basic_string_view<Char> FolderOf(std::basic_string_view<Char> path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) return path.substr(0, i);
    }
    return {};
}

template <class Char>
std::basic_string<Char> WithGameName(std::basic_string_view<Char> folder) {
    std::basic_string<Char> path(folder);
    for (const char* c = kGameExecutableName; *c != '\0'; ++c) path.push_back(Char(*c));
    return path;
}

}  // namespace detail

// The game executable beside the program at `selfPath`, or in the folder above; empty when
// neither exists. `exists(path)` answers whether a file is there.
template <class Char, class Exists>
std::basic_string<Char> FindGameExecutable(std::basic_string_view<Char> selfPath,
                                           Exists&& exists) {
    const std::basic_string_view<Char> own = detail::FolderOf(selfPath);
    if (own.empty()) return {};
    std::basic_string<Char> candidate = detail::WithGameName(own);
    if (exists(candidate)) return candidate;
    // The folder above: cut the separator that ends our own folder, then up to the one before.
    const std::basic_string_view<Char> above = detail::FolderOf(own.substr(0, own.size() - 1));
    if (above.empty()) return {};
    candidate = detail::WithGameName(above);
    if (exists(candidate)) return candidate;
    return {};
}

}  // namespace keldor::checker
