/*
 * Converts between native icons and RGBA pixel images. icon_pixels reads an icon's colour bitmap
 * as top-down 32-bit pixels and swaps blue and red. When every alpha byte is zero, it takes the
 * alpha from the icon's mask instead. window_icon loads the program's icon resource at the system
 * icon size and converts it in the same way. make_icon goes the other way: it builds a 32-bit
 * colour bitmap with alpha and a one-bit mask, and makes an icon from them.
 */
#include "platform/win32/window_icon.h"

#include <algorithm>

namespace quorvel::win32 {
namespace {

// Owns both bitmaps that GetIconInfo creates, so they are freed on every return path.
struct IconBitmaps {
    UniqueGdiObject colour;
    UniqueGdiObject mask;
};

// One bitmap's pixels as 32-bit blue-green-red-alpha, top row first.
Result<std::vector<std::uint8_t>> bgra_pixels(HBITMAP bitmap, LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for the rows top-down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel, so a 32 by 32 icon needs 4096 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    // Reading fewer rows than the height counts as a failure.
    if (rows != height) return fail(ErrorKind::platform, "cannot read the icon's pixels");
    return pixels;
}

}  // namespace

Result<RgbaImage> icon_pixels(HICON icon) {
    ICONINFO parts{};
    if (icon == nullptr || !::GetIconInfo(icon, &parts)) return fail(ErrorKind::platform, "cannot read the icon");
    // Both bitmaps are owned before any check, so a failed check still frees them.
    const IconBitmaps bitmaps{UniqueGdiObject(parts.hbmColor), UniqueGdiObject(parts.hbmMask)};
    // A monochrome icon has no colour bitmap, only its mask.
    if (parts.hbmColor == nullptr) return fail(ErrorKind::platform, "monochrome icons are not supported");
    BITMAP shape{};
    if (::GetObjectW(parts.hbmColor, sizeof shape, &shape) == 0 || shape.bmWidth <= 0 || shape.bmHeight <= 0) {
        return fail(ErrorKind::platform, "cannot read the icon's size");
    }
    auto colour = bgra_pixels(parts.hbmColor, shape.bmWidth, shape.bmHeight);
    if (!colour) return Unexpected<Error>(colour.error());
    std::vector<std::uint8_t>& pixels = *colour;
    bool no_alpha = true;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // Swapping bytes 0 and 2 turns blue-green-red-alpha into red-green-blue-alpha.
        std::swap(pixels[i], pixels[i + 2]);
        no_alpha = no_alpha && pixels[i + 3] == 0;
    }
    if (no_alpha) {
        // The mask, read as colour: white where its bit is set.
        auto mask = bgra_pixels(parts.hbmMask, shape.bmWidth, shape.bmHeight);
        if (!mask) return Unexpected<Error>(mask.error());
        // A set mask bit reads as white and means transparent, giving alpha 0. A clear bit reads
        // as 0 and gives full opacity, 255.
        for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = (*mask)[i] == 0 ? 255 : 0;
    }
    return RgbaImage{static_cast<std::uint32_t>(shape.bmWidth), static_cast<std::uint32_t>(shape.bmHeight),
                     std::move(pixels)};
}

std::optional<RgbaImage> window_icon() {
    const int width = ::GetSystemMetrics(SM_CXICON);
    const int height = ::GetSystemMetrics(SM_CYICON);
    // A zero metric falls back to 32. If the resource cannot be loaded, the icon is null,
    // icon_pixels fails, and the result is empty.
    const UniqueIcon icon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(k_app_icon_id),
                                                          IMAGE_ICON, width > 0 ? width : 32, height > 0 ? height : 32,
                                                          LR_DEFAULTCOLOR)));
    auto image = icon_pixels(icon.get());
    if (!image) return std::nullopt;
    return std::move(*image);
}

UniqueIcon make_icon(const RgbaImage& image) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    // Top-down, to match the image's rows, which come top first.
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC screen = ::GetDC(nullptr);
    const UniqueGdiObject colour(::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                                    &bits, nullptr, 0));
    ::ReleaseDC(nullptr, screen);
    // An empty icon when the colour bitmap cannot be made.
    if (!colour || bits == nullptr) return UniqueIcon();
    auto* out = static_cast<std::uint8_t*>(bits);
    // Puts red back in byte 2 and blue in byte 0. The i + 3 bound stops the loop at the last whole
    // pixel.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        out[i] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i];
        out[i + 3] = image.pixels[i + 3];
    }
    const UniqueGdiObject mask(::CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmColor = static_cast<HBITMAP>(colour.get());
    parts.hbmMask = static_cast<HBITMAP>(mask.get());
    return UniqueIcon(::CreateIconIndirect(&parts));
}

}  // namespace quorvel::win32
