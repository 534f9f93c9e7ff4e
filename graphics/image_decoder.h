#pragma once
// The picture decoder as the weapon art needs it: COM for the loading step, one imaging
// factory, and the first frame of a file converted to 32-bit BGRA. image_decoder_win32.cpp
// forwards to ole32 and the Windows Imaging Component; native tests hold pixels in memory.

#include <cstdint>

namespace keldor {

// How CoInitializeEx answered for the loading thread.
enum class ComStartResult : std::uint8_t {
    Started,      // S_OK or S_FALSE: an uninitialise is owed
    ChangedMode,  // RPC_E_CHANGED_MODE: COM is usable, nothing is owed
    Failed,       // anything else: COM is not usable
};

class ImageDecoder {
public:
    // CoInitializeEx(apartment threaded) and its matching CoUninitialize.
    virtual ComStartResult StartCom() = 0;
    virtual void StopCom() = 0;
    // The imaging factory for one loading step.
    virtual bool CreateFactory() = 0;
    virtual void ReleaseFactory() = 0;
    // Opens the file's first frame and reports its size; CloseImage follows on every path.
    virtual bool OpenImage(const wchar_t* path, std::uint32_t* width, std::uint32_t* height) = 0;
    // Converts the open frame to 32-bit BGRA and copies it into width x height pixels
    // (stride width x 4 bytes).
    virtual bool CopyBgraPixels(std::uint32_t* pixels, std::uint32_t width,
                                std::uint32_t height) = 0;
    virtual void CloseImage() = 0;

protected:
    ~ImageDecoder() = default;
};

// The Windows Imaging Component decoder (image_decoder_win32.cpp; the plug-in build only).
ImageDecoder& SystemImageDecoder();

}  // namespace keldor
