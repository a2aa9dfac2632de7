// The ovidra executable: the app in a desktop window, or headless playing a script.
//
//   ovidra [--config FILE] [--data DIR] [--device PROFILE]
//   ovidra [--config FILE] [--data DIR] [--device PROFILE] --headless --script FILE --shots DIR
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "app/AppDelegate.h"
#include "kit/foundation/Config.h"
#include "kit/shell/Shell.h"

int main(int argc, char** argv) {
    // The configuration is the app's concern; the shell gets every other option.
    if (!kit::Config::shared().loadFromArgs(argc, argv)) {
        std::cerr << "ovidra: the configuration file could not be loaded (OVIDRA_LOG=1 says why)\n";
        return 2;
    }
    std::vector<char*> shellArgs;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i > 0 && arg == "--config") {
            ++i;  // and its file name
            continue;
        }
        if (i > 0 && arg.starts_with("--config=")) continue;
        shellArgs.push_back(argv[i]);
    }
    shellArgs.push_back(nullptr);
    return kit::Shell::run(std::make_shared<AppDelegate>(), static_cast<int>(shellArgs.size()) - 1,
                           shellArgs.data());
}
