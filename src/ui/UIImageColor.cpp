/*
 * Hands the colour and size straight to the kit's solid-image maker.
 */
#include "ui/UIImageColor.h"

std::shared_ptr<kit::Image> UIImageColor::imageWithColor(kit::Color color, kit::Size size) {
    return kit::Image::solid(color, size);
}
