// Inside the stand-in: the picture code (front/pictures.cpp). Encoded images become shared,
// immutable RGBA pictures (platform/frontend.h's Picture), and a picture placed on the
// screen gets a coarse rendering in its cells for front ends that cannot draw pictures.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/frontend.h"

namespace platform::pictures {

// Decodes an encoded picture (PNG, JPEG, GIF, BMP); null when it cannot be decoded.
std::shared_ptr<const Picture> Decode(const unsigned char* data, size_t size);
// Scales a picture to a cell grid as a coarse stand-in rendering (one cell per block).
void Rasterise(const Picture& picture, int cols, int rows, Cell* cells, int stride);

}  // namespace platform::pictures
