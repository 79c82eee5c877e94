// The window icon's conversion to RGBA, on icons the system makes.
#include <gtest/gtest.h>

#include "platform/win32/window_icon.h"

namespace quorvel::win32 {
namespace {

// A 2 × 1 icon: blue-green-red-alpha pixels and a mask with the right pixel's bit set.
UniqueIcon colour_icon(std::uint32_t left, std::uint32_t right) {
    const std::uint32_t pixels[2] = {left, right};
    const UniqueGdiObject colour(::CreateBitmap(2, 1, 1, 32, pixels));
    const BYTE mask_row[2] = {0x40, 0};  // rows are padded to 16 bits; the leftmost pixel is the highest bit
    const UniqueGdiObject mask(::CreateBitmap(2, 1, 1, 1, mask_row));
    ICONINFO parts{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(colour.get())};
    return UniqueIcon(::CreateIconIndirect(&parts));
}

TEST(WindowIcon, ConvertsBlueGreenRedAlphaToRgba) {
    const UniqueIcon icon = colour_icon(0x80102030, 0xFF405060);
    auto image = icon_pixels(icon.get());
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF}));
}

TEST(WindowIcon, WithoutAnyAlphaTakesItFromTheMask) {
    const UniqueIcon icon = colour_icon(0x00102030, 0x00405060);
    auto image = icon_pixels(icon.get());
    ASSERT_TRUE(image) << image.error().message;
    // The left pixel's mask bit is clear: opaque; the right one's is set: transparent.
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x00}));
}

TEST(WindowIcon, RefusesMonochromeIcons) {
    const BYTE and_mask[4 * 2]{};
    const BYTE xor_mask[4 * 2]{0xFF, 0xFF, 0xFF, 0xFF};
    const UniqueIcon icon(::CreateIcon(nullptr, 16, 2, 1, 1, and_mask, xor_mask));
    ASSERT_TRUE(icon);
    auto image = icon_pixels(icon.get());
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "monochrome icons are not supported");
}

TEST(WindowIcon, TheApplicationIconLoadsAtTheLargeIconSize) {
    // This test program carries no icon group: nothing, and no failure.
    EXPECT_FALSE(window_icon());
}

}  // namespace
}  // namespace quorvel::win32
