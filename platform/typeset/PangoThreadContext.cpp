/*
 * Gives each thread its own Pango font map and context. A thread_local state builds them lazily
 * and releases them when the thread ends. A global generation counter lets any thread request a
 * rebuild: ensure compares the thread's stored generation with it and recreates both objects when
 * they differ.
 */
#include "platform/typeset/PangoThreadContext.h"

#include <atomic>
#include <cstdint>

#include <pango/pangocairo.h>

namespace typeset {

namespace {

// Starts at 1 while each ThreadState starts at 0, so the first ensure on a thread always builds.
std::atomic<std::uint64_t> g_generation{1};

struct ThreadState {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::uint64_t generation = 0;

    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState() { release(); }

    void release() {
        // The context is unreferenced before the font map it was created from.
        if (context != nullptr) {
            g_object_unref(context);
            context = nullptr;
        }
        if (fontMap != nullptr) {
            g_object_unref(fontMap);
            fontMap = nullptr;
        }
    }

    void ensure() {
        // The acquire load pairs with the increment in invalidateAll, so a thread that sees the
        // new generation also sees what was done before it.
        const std::uint64_t current = g_generation.load(std::memory_order_acquire);
        if (context != nullptr && generation == current) {
            return;
        }
        // A rebuild unreferences this thread's previous context and font map, so pointers obtained
        // earlier on this thread should not be kept across a call to context() or fontMap().
        release();
        // The FreeType-backed map is tried first; if it cannot be created, Pango's default cairo
        // font map is used.
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (fontMap == nullptr) {
            fontMap = pango_cairo_font_map_new();
        }
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72.0);
        context = pango_font_map_create_context(fontMap);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(context, 72.0);
        pango_context_set_round_glyph_positions(context, FALSE);
        pango_context_set_language(context, pango_language_from_string("en"));
        generation = current;
    }
};

thread_local ThreadState t_state;

} // namespace

PangoContext* PangoThreadContext::context() {
    t_state.ensure();
    return t_state.context;
}

PangoFontMap* PangoThreadContext::fontMap() {
    t_state.ensure();
    return t_state.fontMap;
}

void PangoThreadContext::invalidateAll() {
    // Nothing is rebuilt here; each thread notices the new generation at its next context() or
    // fontMap() call.
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool PangoThreadContext::startsRightToLeft(const char* utf8, int length) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const PangoDirection direction = pango_find_base_dir(utf8, length);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return direction == PANGO_DIRECTION_RTL;
}

} // namespace typeset
