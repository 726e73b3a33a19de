#include "text/TSNFontCell.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"
#include "platform/base/ProcessEnd.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace {

using SampleKey = std::tuple<std::string, double, std::string, double>;

SampleKey keyFor(const TSNFont& font, double scale) {
    return {font.fontName, font.fontSize, font.previewText, scale};
}

/// The sample drawn in its font (any thread); null when the font is missing or the text empty.
gfx::Image drawSample(const TSNFont& font, double scale) {
    const auto face = font.font();
    if (!face || font.previewText.empty()) {
        return {};
    }
    typeset::TextAttributes attributes;
    attributes.font = *face;
    attributes.foregroundColor = gfx::Color::white();
    const typeset::AttributedString string(font.previewText, attributes);
    const gfx::Size size =
        typeset::TextLayout::boundingRect(
            string, {typeset::TextLayout::kUnlimited, typeset::TextLayout::kUnlimited})
            .size;
    const gfx::Size side(std::ceil(std::max(1.0, size.width)),
                         std::ceil(std::max(1.0, size.height)));
    gfx::ImageContext context(side, gfx::Opacity::Translucent, scale);
    typeset::TextLayout::drawInRect(context.canvas(), string, gfx::Rect({0, 0}, size));
    return context.takeImage();
}

// The samples asked for and not drawn yet, shared by the main thread (which asks) and the worker
// (which draws them one at a time, taking the rows on screen first).
struct FontSampleQueue {
    struct Request {
        SampleKey key;
        TSNFont font;
    };

    std::mutex mutex;
    std::deque<Request> onScreen;
    std::deque<Request> ahead;
    /// Queued or being drawn. A drawn sample leaves it at once, so that a sample whose delivery
    /// to the main queue never ran (work discarded) is asked for again rather than waited for.
    std::set<SampleKey> asked;
    bool draining = false;
    bool held = false;
    std::size_t drawn = 0;
    std::vector<TSNFont> drawnOrder;

    // Never destroyed: the worker may still be drawing while the process exits.
    static FontSampleQueue& shared() {
        static auto* const queue = new FontSampleQueue;
        return *queue;
    }
};

// Main thread only: the samples drawn, and the rows waiting for one.
struct FontSampleBoard {
    std::map<SampleKey, gfx::Image> cache;
    std::multimap<SampleKey, std::weak_ptr<TSNFontCell>> waiting;

    static FontSampleBoard& shared() {
        static FontSampleBoard board;
        return board;
    }
};

void deliverFontSample(const SampleKey& key, const gfx::Image& image);

// Draws the queued samples one after another on a worker; returns when the queue is empty or
// held. The caller set `draining`.
void drainFontSamples() {
    base::DispatchQueue::global(base::QueuePriority::Low).async([] {
        auto& queue = FontSampleQueue::shared();
        for (;;) {
            FontSampleQueue::Request next;
            {
                std::lock_guard lock(queue.mutex);
                auto& from = queue.onScreen.empty() ? queue.ahead : queue.onScreen;
                // At the process's end the rest is left: no one will see it.
                if (queue.held || from.empty() || base::backgroundWorkEnding()) {
                    queue.draining = false;
                    return;
                }
                next = std::move(from.front());
                from.pop_front();
            }
            gfx::Image image = drawSample(next.font, std::get<3>(next.key));
            {
                std::lock_guard lock(queue.mutex);
                queue.asked.erase(next.key);
                ++queue.drawn;
                queue.drawnOrder.push_back(next.font);
            }
            base::DispatchQueue::main().async(
                [key = std::move(next.key), image = std::move(image)] {
                    deliverFontSample(key, image);
                });
        }
    });
}

enum class FontSampleUrgency { OnScreen, Ahead };

// Main thread: queues the font's sample unless it is drawn or asked for already; a row on screen
// moves a sample asked for ahead to the front.
void askForFontSample(const TSNFont& font, double scale, FontSampleUrgency urgency) {
    SampleKey key = keyFor(font, scale);
    if (FontSampleBoard::shared().cache.contains(key)) {
        return;
    }
    auto& queue = FontSampleQueue::shared();
    bool start = false;
    {
        std::lock_guard lock(queue.mutex);
        const auto sameKey = [&key](const FontSampleQueue::Request& r) { return r.key == key; };
        if (urgency == FontSampleUrgency::OnScreen) {
            if (std::find_if(queue.onScreen.begin(), queue.onScreen.end(), sameKey) !=
                queue.onScreen.end()) {
                return;
            }
            const auto waiting = std::find_if(queue.ahead.begin(), queue.ahead.end(), sameKey);
            if (waiting != queue.ahead.end()) {
                queue.ahead.erase(waiting);
            } else if (queue.asked.contains(key)) {
                return; // being drawn now
            }
            queue.onScreen.push_back({key, font});
        } else {
            if (queue.asked.contains(key)) {
                return;
            }
            queue.ahead.push_back({key, font});
        }
        queue.asked.insert(std::move(key));
        start = !queue.draining && !queue.held;
        queue.draining = queue.draining || start;
    }
    if (start) {
        drainFontSamples();
    }
}

void deliverFontSample(const SampleKey& key, const gfx::Image& image) {
    auto& board = FontSampleBoard::shared();
    board.cache.emplace(key, image);
    const auto [first, last] = board.waiting.equal_range(key);
    std::vector<std::shared_ptr<TSNFontCell>> cells;
    for (auto it = first; it != last; ++it) {
        if (auto cell = it->second.lock()) {
            cells.push_back(std::move(cell));
        }
    }
    board.waiting.erase(first, last);
    // A reused row may show another font by now.
    for (const auto& cell : cells) {
        if (const auto& font = cell->shownFont(); font && keyFor(*font, std::get<3>(key)) == key) {
            cell->setupWithFont(*font);
        }
    }
}

} // namespace

TSNFontCell::TSNFontCell(std::string reuseIdentifier)
    : TSNBaseToolCell(std::move(reuseIdentifier)) {
    m_fontLabel = kit::ImageView::make();
    m_fontLabel->setContentMode(kit::ContentMode::Left);
    contentView()->addSubview(m_fontLabel);
}

void TSNFontCell::layoutSubviews() {
    TSNBaseToolCell::layoutSubviews();
    const gfx::Size size = contentView()->bounds().size;
    m_fontLabel->setFrame(gfx::Rect(kLeftInset, 0, size.width, size.height));
}

void TSNFontCell::setupWithFont(const TSNFont& font) {
    TSN_ASSERT_MAIN_THREAD();
    m_font = font;
    const double scale = gfx::mainScreenScale();
    SampleKey key = keyFor(font, scale);
    auto& board = FontSampleBoard::shared();
    if (const auto found = board.cache.find(key); found != board.cache.end()) {
        m_fontLabel->setImage(found->second);
        return;
    }
    m_fontLabel->setImage({});
    if (!font.font() || font.previewText.empty()) {
        return;
    }
    board.waiting.emplace(std::move(key), std::static_pointer_cast<TSNFontCell>(sharedView()));
    askForFontSample(font, scale, FontSampleUrgency::OnScreen);
}

gfx::Image TSNFontCell::sampleImageForFont(const TSNFont& font) {
    TSN_ASSERT_MAIN_THREAD();
    const auto& cache = FontSampleBoard::shared().cache;
    const auto found = cache.find(keyFor(font, gfx::mainScreenScale()));
    return found == cache.end() ? gfx::Image() : found->second;
}

void TSNFontCell::prewarmSamples(const std::vector<TSNFont>& fonts) {
    TSN_ASSERT_MAIN_THREAD();
    const double scale = gfx::mainScreenScale();
    for (const auto& font : fonts) {
        if (font.font() && !font.previewText.empty()) {
            askForFontSample(font, scale, FontSampleUrgency::Ahead);
        }
    }
}

std::size_t TSNFontCell::sampleImagesDrawn() {
    auto& queue = FontSampleQueue::shared();
    std::lock_guard lock(queue.mutex);
    return queue.drawn;
}

void TSNFontCell::holdSampleDrawingForTesting(bool hold) {
    auto& queue = FontSampleQueue::shared();
    bool start = false;
    {
        std::lock_guard lock(queue.mutex);
        queue.held = hold;
        start = !hold && !queue.draining && (!queue.onScreen.empty() || !queue.ahead.empty());
        queue.draining = queue.draining || start;
    }
    if (start) {
        drainFontSamples();
    }
}

std::vector<TSNFont> TSNFontCell::samplesDrawnInOrderForTesting() {
    auto& queue = FontSampleQueue::shared();
    std::lock_guard lock(queue.mutex);
    return queue.drawnOrder;
}
