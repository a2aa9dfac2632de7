/*
 * Maps an alert style number to its icon; every picture function called here returns none, so each
 * style, known or unknown, gives no picture.
 */
#include "ui/TavroAlertViewStyleKit.h"

std::shared_ptr<kit::Image> TavroAlertViewStyleKit::imageOfStyle(long long style) {
    switch (style) {
        case 0:
            return imageOfCheckmark();
        case 1:
            return imageOfCross();
        case 2:
            return imageOfNotice();
        case 3:
            return imageOfWarning();
        case 4:
            return imageOfInfo();
        case 5:
            return imageOfEdit();
        default:
            return nullptr;
    }
}
