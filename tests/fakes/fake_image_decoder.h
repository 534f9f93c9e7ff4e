#pragma once
// An image decoder over pictures held in memory by path. COM's answer, the factory and each
// picture's open and copy can be made to fail; calls are recorded so tests can see what was
// looked at and that every opened image was closed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/image_decoder.h"

namespace keldor::fakes {

class FakeImageDecoder : public ImageDecoder {
public:
    struct Image {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint32_t> pixels;  // BGRA as 0xAARRGGBB, rows top to bottom
        bool failOpen = false;
        bool failCopy = false;
    };

    ComStartResult comResult = ComStartResult::Started;
    bool factoryAvailable = true;
    std::map<std::wstring, Image> images;

    // A picture of one colour.
    void AddSolid(const std::wstring& path, std::uint32_t width, std::uint32_t height,
                  std::uint32_t argb);

    int startComCount = 0;
    int stopComCount = 0;
    int createFactoryCount = 0;
    int releaseFactoryCount = 0;
    int closeCount = 0;
    std::vector<std::wstring> openedPaths;
    bool factoryHeld = false;
    bool imageOpen = false;

    ComStartResult StartCom() override;
    void StopCom() override;
    bool CreateFactory() override;
    void ReleaseFactory() override;
    bool OpenImage(const wchar_t* path, std::uint32_t* width, std::uint32_t* height) override;
    bool CopyBgraPixels(std::uint32_t* pixels, std::uint32_t width,
                        std::uint32_t height) override;
    void CloseImage() override;

private:
    const Image* current_ = nullptr;
};

}  // namespace keldor::fakes
