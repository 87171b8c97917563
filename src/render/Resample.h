#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>

namespace kivo::Resample {

// Which instructions do the work: the widest the processor has, or the
// SSE2 baseline every x86-64 has (kept for such processors, and so tests can
// hold the wide path to it).
enum class Kernel { widest, sse2 };

// Fills `target` (whole pixels inside `into`) with the source window
// (fractional source pixels) scaled bilinearly; samples beyond the source's
// edges repeat the edge. Both pictures Format_ARGB32_Premultiplied. The
// frame composite's hot path: an axis-aligned scale, no blending. Every
// kernel gives the same bytes.
void bilinear(const QImage& source, const QRectF& window, QImage& into, const QRect& target,
              Kernel kernel = Kernel::widest);

// One 8-bit plane (a 4:2:0 picture's luma or chroma): fills the `size`
// samples at `into` (rows `intoStride` bytes apart) with the source window
// scaled bilinearly, pixel centres on pixel centres as bilinear() maps
// them; samples beyond the source's edges repeat the edge.
struct Plane {
    const uint8_t* samples = nullptr;
    int stride = 0;
    QSize size;
};
void plane(const Plane& source, const QRectF& window, uint8_t* into, int intoStride, QSize size,
           Kernel kernel = Kernel::widest);

}  // namespace kivo::Resample
