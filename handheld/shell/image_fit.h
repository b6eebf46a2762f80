#pragma once
// Brings a picture of any size to the 240 x 320 screen.
//
//   fit      scaled to lie wholly on the screen, aspect kept, black bars
//            (the default);
//   cover    scaled to cover the whole screen, aspect kept, the middle kept
//            and the overhang cut off;
//   crop     not scaled: the middle 240 x 320 pixels, a smaller picture
//            centred on black;
//   stretch  scaled to 240 x 320, aspect not kept.
//
// Shrinking averages the source pixels each screen pixel covers; enlarging
// interpolates linearly. Called once by ShellCreate; the caller owns both
// buffers.
#include <cstdint>
#include <string>

#include "handheld/shell/image_loader.h"

enum class ImageFit : uint8_t { Fit, Cover, Crop, Stretch };

// Accepts "fit", "cover", "crop", "stretch", and "" for fit.
bool ParseImageFit(const std::string& text, ImageFit* fit);
// Writes width * height RGB565 pixels, row-major.
void FitImage(const RgbImage& image, ImageFit fit, int32_t width, int32_t height,
              uint16_t* pixels);
