// COM and the Windows Imaging Component behind the image decoder port: whichever decoder
// recognises a file's content opens it, and its first frame is converted to 32-bit BGRA.

#include <windows.h>

// The imaging GUIDs are defined here rather than taken from an import library.
#include <initguid.h>
#include <wincodec.h>

#include "graphics/com_ref_win32.h"
#include "graphics/image_decoder.h"

namespace keldor {

namespace {

// Holds one imaging factory and at most one open image: OpenImage fills the decoder and frame,
// CopyBgraPixels adds the converter, and CloseImage drops those three while the factory stays
// until ReleaseFactory.
class WicImageDecoder final : public ImageDecoder {
public:
    ComStartResult StartCom() override {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE means COM was already initialised on this thread; it still counts as Started, so
        // each Started result needs its own StopCom.
        if (SUCCEEDED(hr)) return ComStartResult::Started;  // S_OK and S_FALSE
        // The thread already joined COM under another apartment model; this is reported apart from
        // other failures.
        return hr == RPC_E_CHANGED_MODE ? ComStartResult::ChangedMode : ComStartResult::Failed;
    }

    void StopCom() override { CoUninitialize(); }

    bool CreateFactory() override {
        return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr,
                                          CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                          reinterpret_cast<void**>(factory_.Receive())));
    }

    void ReleaseFactory() override {
        CloseImage();
        factory_.Reset();
    }

    bool OpenImage(const wchar_t* path, std::uint32_t* width, std::uint32_t* height) override {
        // Any previous image is released first, so a failed open never leaves an older image
        // behind.
        CloseImage();
        if (factory_.p == nullptr) return false;
        // A null vendor lets whichever installed decoder recognises the file's content open it.
        if (FAILED(factory_.p->CreateDecoderFromFilename(path, nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand,
                                                         decoder_.Receive()))) {
            return false;
        }
        // Only the first frame is read; the other frames of a multi-frame file are ignored.
        if (FAILED(decoder_.p->GetFrame(0, frame_.Receive()))) return false;
        UINT w = 0;
        UINT h = 0;
        if (FAILED(frame_.p->GetSize(&w, &h))) return false;
        *width = w;
        *height = h;
        return true;
    }

    bool CopyBgraPixels(std::uint32_t* pixels, std::uint32_t width,
                        std::uint32_t height) override {
        // Needs a successful OpenImage before it; a new converter is made on each call.
        if (factory_.p == nullptr || frame_.p == nullptr) return false;
        if (FAILED(factory_.p->CreateFormatConverter(converter_.Receive()))) return false;
        if (FAILED(converter_.p->Initialize(frame_.p, GUID_WICPixelFormat32bppBGRA,
                                            WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom))) {
            return false;
        }
        // Four bytes per BGRA pixel: a 640 by 480 copy uses a stride of 2560 and needs 1,228,800
        // bytes at `pixels`.
        const UINT stride = width * 4;
        return SUCCEEDED(converter_.p->CopyPixels(nullptr, stride, stride * height,
                                                  reinterpret_cast<BYTE*>(pixels)));
    }

    // Converter, frame, decoder: the reverse order of creation.
    void CloseImage() override {
        converter_.Reset();
        frame_.Reset();
        decoder_.Reset();
    }

private:
    ComRef<IWICImagingFactory> factory_;
    ComRef<IWICBitmapDecoder> decoder_;
    ComRef<IWICBitmapFrameDecode> frame_;
    ComRef<IWICFormatConverter> converter_;
};

}  // namespace

ImageDecoder& SystemImageDecoder() {
    // One decoder for the whole program, built on the first call.
    static WicImageDecoder decoder;
    return decoder;
}

}  // namespace keldor
