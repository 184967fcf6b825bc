// A card with detail everywhere (ramps, checks and noise), so that neither
// decoding nor encoding its file has an easy time.
#pragma once

#include "image/host_image.h"

namespace vox::bench {

inline image::HostImage DetailCard(A_long width, A_long height) {
  image::HostImage card(width, height);
  card.Fill([&](A_long x, A_long y) {
    const unsigned noise =
        (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
    return PF_Pixel{255, static_cast<A_u_char>(x * 255 / width + (noise & 7)),
                    static_cast<A_u_char>(y * 255 / height + ((noise >> 3) & 7)),
                    static_cast<A_u_char>(((x / 32 + y / 32) % 2) * 160 + ((noise >> 6) & 15))};
  });
  return card;
}

}  // namespace vox::bench
