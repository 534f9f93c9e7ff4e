/*
 * Serves pictures from the images map by path and tracks one open picture through current_.
 * CreateFactory gates OpenImage, and CopyBgraPixels copies only from what OpenImage last found.
 * Counters and flags let tests check that every start, factory and open was paired with its
 * release.
 */
#include "tests/fakes/fake_image_decoder.h"

#include <cstring>

namespace keldor::fakes {

void FakeImageDecoder::AddSolid(const std::wstring& path, std::uint32_t width,
                                std::uint32_t height, std::uint32_t argb) {
    Image image;
    image.width = width;
    image.height = height;
    // The count is computed in size_t, so a 3 by 2 picture holds six copies of argb.
    image.pixels.assign(static_cast<std::size_t>(width) * height, argb);
    images[path] = std::move(image);
}

ComStartResult FakeImageDecoder::StartCom() {
    ++startComCount;
    return comResult;
}

void FakeImageDecoder::StopCom() { ++stopComCount; }

bool FakeImageDecoder::CreateFactory() {
    ++createFactoryCount;
    factoryHeld = factoryAvailable;
    return factoryAvailable;
}

void FakeImageDecoder::ReleaseFactory() {
    ++releaseFactoryCount;
    factoryHeld = false;
}

bool FakeImageDecoder::OpenImage(const wchar_t* path, std::uint32_t* width,
                                 std::uint32_t* height) {
    openedPaths.emplace_back(path);
    // The image is marked open and the path recorded before any check, so a failed open still
    // expects a CloseImage.
    imageOpen = true;
    current_ = nullptr;
    // Without a held factory every open fails, even for a known path.
    if (!factoryHeld) return false;
    const auto it = images.find(path);
    if (it == images.end() || it->second.failOpen) return false;
    current_ = &it->second;
    *width = current_->width;
    *height = current_->height;
    return true;
}

bool FakeImageDecoder::CopyBgraPixels(std::uint32_t* pixels, std::uint32_t width,
                                      std::uint32_t height) {
    // Copy only when the caller's size matches the opened picture and the stored pixels fill it. A
    // 2 by 2 request against a 2 by 3 picture fails.
    if (current_ == nullptr || current_->failCopy || width != current_->width ||
        height != current_->height || current_->pixels.size() != std::size_t{width} * height)
        return false;
    // Each pixel is four bytes, copied as stored.
    std::memcpy(pixels, current_->pixels.data(), current_->pixels.size() * 4);
    return true;
}

void FakeImageDecoder::CloseImage() {
    ++closeCount;
    imageOpen = false;
    current_ = nullptr;
}

}  // namespace keldor::fakes
