// The sandbox_state target reads state files; it serves no map tiles, so it links this in place of
// the tile painter, which draws with kit's user-interface code.
#include "sandbox/operator/MapTiles.h"

namespace sandbox {

Bytes MapTiles::tile(int, int, int) {
    return {};
}

}  // namespace sandbox
