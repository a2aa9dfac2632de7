// The floor under the app's start-up: a program that draws the same first frame and writes it
// the same way, and nothing else. It reads the picture the app drew (its PNG), shows it in a
// window-sized image view with two lines of text over it, Chinese and Latin in the regular and
// the bold face (so the pinned fonts are loaded and shaped as the app's first frame loads them),
// renders the window and writes the PNG. It links only kit, and with it only the libraries kit's
// drawing and picture code call.
//
//   bench_BlankFrame FIRST_FRAME.png OUT.png [--device 375x667]
//
// bench/startup.sh runs it against `ovidra --headless` (a first start and a returning user) and
// prints the ratios.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "kit/foundation/Device.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bench_BlankFrame FIRST_FRAME.png OUT.png [--device PROFILE]\n";
        return 2;
    }
    if (argc == 5 && std::string(argv[3]) == "--device") {
        if (auto device = kit::Device::named(argv[4])) kit::Device::setCurrent(*device);
    }
    const auto device = kit::Device::current();
    std::ifstream in(argv[1], std::ios::binary);
    kit::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = kit::Image::fromData(bytes, device.scale);
    if (!picture) {
        std::cerr << "bench_BlankFrame: " << argv[1] << " is no picture\n";
        return 1;
    }
    auto window = kit::View::make<kit::Window>(kit::Rect{0, 0, device.width, device.height});
    auto view = kit::View::make<kit::ImageView>(window->bounds());
    view->setImage(picture);
    window->addSubview(view);
    for (int bold = 0; bold < 2; ++bold) {
        auto line = kit::View::make<kit::Label>(kit::Rect{0, 20.0 * bold, device.width, 20});
        line->setFont(bold ? kit::Font::boldSystemFont(14) : kit::Font::systemFont(14));
        line->setText("定位 Ovidra 1");
        window->addSubview(line);
    }
    return kit::Renderer::renderToFile(*window, argv[2], device.scale) ? 0 : 1;
}
