#pragma once

#include <string>

#include "kit/foundation/Bundle.h"

namespace kit {

// A file under the app's resource folder (Bundle::main().resourceDir()).
inline std::string uiResourcePath(const std::string& relative) {
    return Bundle::main().resourceDir() + "/" + relative;
}

}  // namespace kit
