// The start-up reads (fonts, city outlines, city table) go to a worker; when the system gives no
// thread, they are read on the caller's thread instead and the app starts all the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "city/CityTable.h"
#include "kit/services/location/Geocoder.h"
#include "kit/ui/Font.h"
#include "kit/ui/TextLayout.h"
#include "support/FreshProcess.h"
#include "support/RefuseThreads.h"

namespace {

// The widths of the text the fonts' preload lays out, in the system font's regular and bold faces
// (the first screens' text).
double sampleWidth() {
    double width = 0;
    for (const auto& font : {kit::Font::systemFont(17), kit::Font::boldSystemFont(17)})
        width += font.sizeOfText("定位 Ovidra 1", 0, kit::LineBreakMode::WordWrap, 0).width;
    return width;
}

// In the child: the preloads as main() makes them, then what the first screens read of them. Ends
// the child with 0 when all of it was there; _exit, for the process's exit handlers may want a
// thread of their own.
[[noreturn]] void preloadWithoutThreads() {
    // pango makes threads of its own for a font map and for each new font match; the text the
    // fonts' preload lays out is measured once before the system runs out, so that pango has
    // them (without them no text could be drawn at all).
    const double width = sampleWidth();
    if (!testsupport::refuseThreads()) _exit(3);
    kit::TextLayout::preload();
    kit::Geocoder::preload();
    CityTable::preload();
    const bool outlines = kit::Geocoder::cities().size() > 300;
    const bool table = CityTable::main()->CityId("北京").value_or("") == "299";
    _exit(sampleWidth() == width && outlines && table ? 0 : 1);
}

TEST(StartupPreload, ReadsOnTheCallersThreadWhenNoWorkerCanBeStarted) {
    // A fresh process, whose worker pool has never started a thread.
    testsupport::expectExitsWithZeroInAFreshProcess(preloadWithoutThreads);
}

}  // namespace
