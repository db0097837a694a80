/*
 * Finds out what really draws behind SDL's Direct3D renderer, as text for the caller to print or
 * judge and as a flag for drawing on the processor. The device leads to its adapter, through
 * Direct3D 9's own interface or through DXGI for Direct3D 11. Under Wine, OpenGL is asked as well
 * and its answer is appended. A query that fails leaves a fallback wording, so a Direct3D device
 * always gets some text. The flag is only ever raised here, never cleared, so the caller must set
 * it beforehand.
 */
#include "host/window/direct3d_adapter.h"

#define WIN32_LEAN_AND_MEAN
#include <d3d11.h>
#include <d3d9.h>
#include <dxgi.h>
#include <windows.h>

#include <SDL_system.h>

#include <cstdio>
#include <cstring>

namespace window_host {
namespace {

// Microsoft's PCI vendor id, which its software adapters report.
constexpr unsigned microsoft_vendor = 0x1414;

// Nulls the caller's pointer and passes over one already null, so a function can release
// everything at its end, whichever query failed.
template <typename T>
void release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Keeps ASCII and turns every other UTF-16 unit into a question mark, so a character stored as a
// surrogate pair gives two. The text must be null-terminated.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// An empty description with vendor 0x1414 gives "an adapter, vendor 0x1414"; shorter ids are
// padded to four digits.
std::string with_vendor(const std::string& description, unsigned vendor) {
  char id[32];
  std::snprintf(id, sizeof id, "vendor 0x%04x", vendor);
  return (description.empty() ? std::string("an adapter") : description) + ", " + id;
}

std::string from_direct3d9(IDirect3DDevice9* device, bool& software) {
  D3DDEVICE_CREATION_PARAMETERS made{};
  IDirect3D9* d3d = nullptr;
  std::string text = "an unnamed Direct3D 9 adapter";
  if (SUCCEEDED(device->GetCreationParameters(&made)) && SUCCEEDED(device->GetDirect3D(&d3d))) {
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(d3d->GetAdapterIdentifier(made.AdapterOrdinal, 0, &id))) {
      // The length is bounded by the array, so the read stays inside it even without a terminator.
      const std::string description(id.Description, strnlen(id.Description, sizeof id.Description));
      text = with_vendor(description, static_cast<unsigned>(id.VendorId));
      if (id.VendorId == microsoft_vendor) software = true;
    }
    // Judged apart from the identifier, so the device type counts even when the adapter gives no
    // name.
    if (made.DeviceType == D3DDEVTYPE_REF || made.DeviceType == D3DDEVTYPE_SW) software = true;
  }
  release(d3d);
  return text;
}

std::string from_direct3d11(ID3D11Device* device, bool& software) {
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIAdapter1* adapter1 = nullptr;
  std::string text = "an unnamed Direct3D 11 adapter";
  if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) &&
      SUCCEEDED(dxgi->GetAdapter(&adapter))) {
    DXGI_ADAPTER_DESC desc{};
    if (SUCCEEDED(adapter->GetDesc(&desc))) {
      const std::string description = narrow(desc.Description);
      text = with_vendor(description, desc.VendorId);
      if (desc.VendorId == microsoft_vendor) software = true;
    }
    DXGI_ADAPTER_DESC1 desc1{};
    // The software flag exists only in the newer description; where that interface is refused, the
    // vendor test above still stands.
    if (SUCCEEDED(adapter->QueryInterface(__uuidof(IDXGIAdapter1), reinterpret_cast<void**>(&adapter1))) &&
        SUCCEEDED(adapter1->GetDesc1(&desc1)) && (desc1.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0)
      software = true;
  }
  release(adapter1);
  release(adapter);
  release(dxgi);
  return text;
}

// Wine's ntdll exports this function and Windows' own does not. The module handle adds no
// reference, so nothing is freed.
bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The GL renderer's name in a context of a hidden window of this thread's,
// through opengl32.dll, loaded for the question only; "" when there is none.
std::string wgl_renderer_name() {
  const HMODULE gl = ::LoadLibraryW(L"opengl32.dll");
  if (gl == nullptr) return "";
  using create_context = HGLRC(WINAPI*)(HDC);
  using make_current = BOOL(WINAPI*)(HDC, HGLRC);
  using delete_context = BOOL(WINAPI*)(HGLRC);
  using get_string = const unsigned char*(WINAPI*)(unsigned);
  const auto create = reinterpret_cast<create_context>(reinterpret_cast<void*>(::GetProcAddress(gl, "wglCreateContext")));
  const auto current = reinterpret_cast<make_current>(reinterpret_cast<void*>(::GetProcAddress(gl, "wglMakeCurrent")));
  const auto remove = reinterpret_cast<delete_context>(reinterpret_cast<void*>(::GetProcAddress(gl, "wglDeleteContext")));
  const auto text = reinterpret_cast<get_string>(reinterpret_cast<void*>(::GetProcAddress(gl, "glGetString")));
  std::string name;
  // STATIC is a predefined window class, so none has to be registered.
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  const HDC dc = window != nullptr ? ::GetDC(window) : nullptr;
  if (create != nullptr && current != nullptr && remove != nullptr && text != nullptr && dc != nullptr) {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    const int chosen = ::ChoosePixelFormat(dc, &format);
    // The pixel format must be set before the context is created, since the context takes it from
    // the device context.
    if (chosen != 0 && ::SetPixelFormat(dc, chosen, &format)) {
      if (const HGLRC context = create(dc)) {
        if (current(dc, context)) {
          constexpr unsigned gl_renderer = 0x1F01;  // GL_RENDERER
          // Copied at once, because the string belongs to GL and the context and library go away
          // below.
          if (const unsigned char* got = text(gl_renderer)) name = reinterpret_cast<const char*>(got);
          current(nullptr, nullptr);
        }
        remove(context);
      }
    }
  }
  // The device context goes back before its window is destroyed, and the library goes last, since
  // the function pointers lead into it.
  if (dc != nullptr) ::ReleaseDC(window, dc);
  if (window != nullptr) ::DestroyWindow(window);
  ::FreeLibrary(gl);
  return name;
}

}  // namespace

std::string describe_direct3d_adapter(SDL_Renderer* renderer, bool& software) {
  // Each getter hands out a reference of its own, released here.
  std::string text;
  if (IDirect3DDevice9* device9 = SDL_RenderGetD3D9Device(renderer)) {
    text = from_direct3d9(device9, software);
    device9->Release();
  } else if (ID3D11Device* device11 = SDL_RenderGetD3D11Device(renderer)) {
    text = from_direct3d11(device11, software);
    device11->Release();
  } else {
    return "";
  }
  // The GL name only joins the text; it does not raise the flag.
  if (under_wine()) {
    const std::string host = wgl_renderer_name();
    text += ", through Wine on " + (host.empty() ? std::string("an unknown GL renderer") : host);
  }
  return text;
}

}  // namespace window_host
