// Tells which OpenGL renderer Wine's Direct3D runs on in this session, and what Direct3D offers
// there: "renderer: llvmpipe (...)", "adapter: ..." and one line per multisample type a back
// buffer may have. The scripts of the real devices run it and want Mesa's software renderers
// (llvmpipe for OpenGL, lavapipe for Vulkan, whose device DXVK names as the adapter), so that
// every machine draws the same pictures. Exit status 0 when a renderer answered.

#include <windows.h>

#include <d3d9.h>
#include <GL/gl.h>

#include <cstdio>

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KeldorGlProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"KeldorGlProbe", L"probe", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                wc.hInstance, nullptr);
    HDC dc = window ? GetDC(window) : nullptr;
    if (!dc) {
        std::printf("renderer: none (no window: is DISPLAY an X server?)\n");
        return 1;
    }
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc, &pfd);
    HGLRC context = format && SetPixelFormat(dc, format, &pfd) ? wglCreateContext(dc) : nullptr;
    if (!context || !wglMakeCurrent(dc, context)) {
        std::printf("renderer: none (no OpenGL context: are Mesa's 32-bit GL libraries installed?)\n");
        return 1;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    std::printf("renderer: %s\nversion: %s\n", renderer ? renderer : "(none)", version ? version : "(none)");
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        std::printf("direct3d: none\n");
        return 1;
    }
    // wined3d names a card from its own table here; DXVK names the Vulkan device it draws with.
    D3DADAPTER_IDENTIFIER9 adapter{};
    if (d3d->GetAdapterIdentifier(0, 0, &adapter) == D3D_OK) std::printf("adapter: %s\n", adapter.Description);
    const D3DFORMAT formats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    for (D3DFORMAT f : formats) {
        std::printf("back buffer %s: %s\n", f == D3DFMT_X8R8G8B8 ? "X8R8G8B8" : "A8R8G8B8",
                    d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, f, TRUE) == D3D_OK ? "yes" : "no");
        for (int type = 2; type <= 16; ++type) {
            DWORD levels = 0;
            if (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, f, TRUE, static_cast<D3DMULTISAMPLE_TYPE>(type),
                                                &levels) == D3D_OK)
                std::printf("multisample %s: %d samples\n", f == D3DFMT_X8R8G8B8 ? "X8R8G8B8" : "A8R8G8B8", type);
        }
    }
    d3d->Release();
    return renderer ? 0 : 1;
}
