#include "kit/ui/TextLayout.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Resources.h"

namespace kit {

namespace {

PangoFontMap* gFontMap = nullptr;

void loadFontMap() {
    // Our own fontconfig configuration becomes the current one before pango first looks, so the
    // font map only ever sees the pinned files.
    std::string path = uiResourcePath("fonts/fonts.conf");
    FcConfig* config = FcConfigCreate();
    if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) &&
        FcConfigBuildFonts(config)) {
        FcConfigSetCurrent(config);
    } else {
        Log::write("Fonts: could not load " + path + "; text measurement uses the system fonts");
    }
    FcConfigDestroy(config);  // the current configuration keeps its own reference
    gFontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!gFontMap) gFontMap = pango_cairo_font_map_new();
}

// The thread kept for the font library's work; it takes its tasks in turn and lives as long as
// the process (never freed: a library may still hand it one while the process ends).
class FontThread {
public:
    static FontThread* start() {
        auto* kept = new FontThread;
        try {
            std::thread([kept] { kept->serve(); }).detach();
        } catch (const std::system_error&) {
            delete kept;
            return nullptr;
        }
        return kept;
    }
    void run(GThreadFunc func, gpointer data) {
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace_back(func, data);
        }
        wake_.notify_one();
    }

private:
    [[noreturn]] void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !tasks_.empty(); });
            const auto [func, data] = tasks_.front();
            tasks_.pop_front();
            lock.unlock();
            func(data);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<GThreadFunc, gpointer>> tasks_;
};

std::atomic<FontThread*> gFontThread{nullptr};

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, "Liberation Sans,WenQuanYi Micro Hei,Noto Color Emoji");
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
    return desc;
}

double toPoints(int units) {
    return static_cast<double>(units) / PANGO_SCALE;
}

}  // namespace

// fontconfig, pango, cairo and glib keep process-wide caches (font sets, shaping plans, type
// registrations) that are never freed, and so do the desktop libraries under the shell's window
// (SDL, X11, D-Bus); the leak checker of sanitizer builds is told to ignore them. This is the one
// definition of the list for every program that links kit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangocairo-1.0.so\nleak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\n"
           "leak:libfreetype.so\nleak:libdbus-1.so\nleak:libSDL2\nleak:libX11.so\nleak:libxcb.so\n";
}

// Stands in for glib's own (the program's definition comes before the library's): a thread the
// system refuses is glib's end of the process, and pango meets a new font pattern whenever a text
// comes in a size or weight not shown before, long after the start's check. With the kept thread
// started, the work goes to it instead. pango starts its threads only to let go of them (it waits
// for their results, not for them), so the caller's own handle serves as the one it lets go of.
extern "C" GThread* g_thread_new(const gchar* name, GThreadFunc func, gpointer data) {
    GError* error = nullptr;
    if (GThread* thread = g_thread_try_new(name, func, data, &error)) return thread;
    FontThread* kept = gFontThread.load(std::memory_order_acquire);
    if (!kept) g_error("creating thread '%s': %s", name ? name : "", error ? error->message : "");
    g_clear_error(&error);
    kept->run(func, data);
    return g_thread_ref(g_thread_self());
}

bool TextLayout::reserveFontThread() {
    static std::once_flag once;
    std::call_once(once, [] { gFontThread.store(FontThread::start(), std::memory_order_release); });
    return gFontThread.load(std::memory_order_acquire) != nullptr;
}

void TextLayout::metrics(const Font& font, double& ascent, double& descent) {
    PangoContext* context = newContext();
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, "Liberation Sans");
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(context, desc, nullptr);
    ascent = toPoints(pango_font_metrics_get_ascent(m));
    descent = toPoints(pango_font_metrics_get_descent(m));
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    g_object_unref(context);
}

PangoContext* TextLayout::newContext() {
    auto* map = static_cast<PangoFontMap*>(TextLayout::fontMap());
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

namespace {
// Set by preload() before its task is queued: ready once the faces are loaded (or the task was
// dropped when the workers stopped).
std::shared_future<void> gPreloaded;
std::atomic<bool> gPreloading{false};
thread_local bool tPreloading = false;  // on the worker that loads them
}  // namespace

void* TextLayout::fontMap() {
    static std::once_flag loaded;
    std::call_once(loaded, loadFontMap);
    // The map is not for two threads at once: the first text waits for the preload to finish.
    if (gPreloading.load(std::memory_order_acquire) && !tPreloading) gPreloaded.wait();
    return gFontMap;
}

void TextLayout::preload() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto done = std::make_shared<std::promise<void>>();
        gPreloaded = done->get_future().share();
        gPreloading.store(true, std::memory_order_release);
        auto load = [done] {
            tPreloading = true;
            TextLayout sample("定位 Ovidra 1", Font::systemFont(17), 0, LineBreakMode::WordWrap, 0,
                              TextAlignment::Left);
            tPreloading = false;
            done->set_value();
        };
        try {
            BackgroundQueue::async(load);
        } catch (const std::system_error&) {
            load();  // no worker to be had: the faces are loaded here, as the first text would
        }
    });
}

TextLayout::TextLayout(const std::string& text, const Font& font, double width, LineBreakMode mode,
                       int maxLines, TextAlignment alignment) {
    layOut(text, font, width, mode, maxLines, alignment, nullptr);
}

TextLayout::TextLayout(const TextRuns& runs, double width, LineBreakMode mode, int maxLines,
                       TextAlignment alignment) {
    Font base = runs.empty() ? Font::systemFont(17) : runs.front().font;
    layOut(joinedText(runs), base, width, mode, maxLines, alignment, &runs);
}

namespace {
// Byte ranges of the text drawn with no width.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

void addZeroWidth(PangoAttrList* attrs, const Ranges& ranges) {
    for (const auto& [start, end] : ranges) {
        if (start >= end) continue;
        PangoRectangle none{0, 0, 0, 0};
        PangoAttribute* a = pango_attr_shape_new(&none, &none);
        a->start_index = static_cast<guint>(start);
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
    }
}
}  // namespace

PangoLayout* TextLayout::makeLayout(const std::string& text, const Font& font, double width,
                                    LineBreakMode mode, const TextRuns* runs, const Ranges& zeroWidth) {
    PangoContext* context = newContext();
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);

    PangoFontDescription* desc = describe(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // A text broken between any two characters (addresses, long numbers) shows no hyphen that is
    // not in the text.
    if (mode == LineBreakMode::CharWrap) pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    if (runs) {
        guint start = 0;
        auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535 + 0.5); };
        for (const auto& run : *runs) {
            guint end = start + static_cast<guint>(run.text.size());
            PangoFontDescription* runDesc = describe(run.font);
            Color c = run.color.clamped();
            PangoAttribute* list[] = {
                pango_attr_font_desc_new(runDesc),
                pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)),
                pango_attr_foreground_alpha_new(channel(c.a)),
                pango_attr_underline_new(run.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE)};
            pango_font_description_free(runDesc);
            for (PangoAttribute* a : list) {
                a->start_index = start;
                a->end_index = end;
                pango_attr_list_insert(attrs, a);
            }
            start = end;
        }
    }
    addZeroWidth(attrs, zeroWidth);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout,
                              mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

void TextLayout::layOut(const std::string& original, const Font& font, double width, LineBreakMode mode,
                        int maxLines, TextAlignment alignment, const TextRuns* runs) {
    std::string text = original;
    // A single clipped line never wraps; everything else wraps within the width when there is one.
    const double wrapWidth = width > 0 && !(maxLines == 1 && mode == LineBreakMode::Clip) ? width : 0;
    // Blanks hang past the end of a line, as on the phone: a run of blanks that does not fit
    // where it starts takes no room and the text after it starts the next line; a run that fits
    // stays as it is. (Some texts of the app lay out their lines with such runs.) The text keeps
    // its length: the run's last blank becomes the line break.
    Ranges hung;
    const bool wraps = wrapWidth > 0 && mode != LineBreakMode::CharWrap;
    if (wraps && text.find("  ") != std::string::npos) {
        const double blank = TextLayout(" ", runs && !runs->empty() ? runs->front().font : font, 0,
                                        LineBreakMode::Clip, 1, TextAlignment::Left)
                                 .size()
                                 .width;
        for (std::size_t a = text.find("  "); a != std::string::npos; a = text.find("  ", a)) {
            std::size_t b = text.find_first_not_of(' ', a);
            if (b == std::string::npos) b = text.size();
            Ranges probe = hung;
            probe.push_back({a, b});
            PangoLayout* trial = makeLayout(text, font, wrapWidth, mode, runs, probe);
            PangoRectangle at;
            pango_layout_index_to_pos(trial, static_cast<int>(a), &at);
            g_object_unref(trial);
            if (toPoints(at.x) + blank * static_cast<double>(b - a) > wrapWidth + 0.01) {
                if (b < text.size()) {
                    hung.push_back({a, b - 1});
                    text[b - 1] = '\n';
                } else {
                    hung.push_back({a, b});  // at the very end: nothing follows that could move
                }
            }
            a = b;
        }
    }
    layout_ = makeLayout(text, font, wrapWidth, mode, runs, hung);
    pango_layout_set_alignment(layout_, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                        : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
    bool truncating = mode == LineBreakMode::TruncatingHead || mode == LineBreakMode::TruncatingTail ||
                      mode == LineBreakMode::TruncatingMiddle;
    if (wrapWidth > 0 && truncating) {
        PangoEllipsizeMode e = mode == LineBreakMode::TruncatingHead     ? PANGO_ELLIPSIZE_START
                               : mode == LineBreakMode::TruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                         : PANGO_ELLIPSIZE_END;
        pango_layout_set_ellipsize(layout_, e);
        pango_layout_set_height(layout_, maxLines > 0 ? -maxLines : -1000000);
    }
    if (text.empty()) return;

    int total = pango_layout_get_line_count(layout_);
    lines_ = maxLines > 0 ? std::min(total, maxLines) : total;
    PangoRectangle logical;
    double maxWidth = 0, minX = 1e18, bottom = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    int index = 0;
    do {
        if (index >= lines_) break;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        maxWidth = std::max(maxWidth, toPoints(logical.width));
        minX = std::min(minX, toPoints(logical.x));
        bottom = toPoints(logical.y + logical.height);
        ++index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (width > 0) maxWidth = std::min(maxWidth, width);
    size_ = {maxWidth, bottom};
    offsetX_ = minX;
}

TextLayout::~TextLayout() {
    if (layout_) g_object_unref(layout_);
}

void TextLayout::draw(cairo_t* cr, Point origin) const {
    if (lines_ == 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, origin.x, origin.y, size_.width + 1e-6, size_.height);
    cairo_clip(cr);
    // Alignment inside a set width shifts lines; `origin` is where the widest shown line starts.
    cairo_move_to(cr, origin.x - offsetX_, origin.y);
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
}

std::optional<std::size_t> TextLayout::byteIndexAt(Point p) const {
    if (lines_ == 0) return std::nullopt;
    const int x = static_cast<int>(std::lround((p.x + offsetX_) * PANGO_SCALE));
    const int y = static_cast<int>(std::lround(p.y * PANGO_SCALE));
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    std::optional<std::size_t> found;
    int index = 0;
    do {
        if (index++ >= lines_) break;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        if (y < logical.y) break;  // above this line, so between lines or above the text
        if (y >= logical.y + logical.height) continue;
        if (x < logical.x || x > logical.x + logical.width) break;
        int byte = 0, trailing = 0;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        pango_layout_line_x_to_index(line, x - logical.x, &byte, &trailing);
        found = static_cast<std::size_t>(byte);
        break;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return found;
}

const TextLayout& KeptTextLayout::layoutFor(double width, const Make& make) {
    if (!layout_ || width_ != width) {
        layout_ = make(width);
        width_ = width;
    }
    return *layout_;
}

}  // namespace kit
