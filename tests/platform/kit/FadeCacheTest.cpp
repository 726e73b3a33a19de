// A screen fading in over another (its opacity animating over an unchanged subtree) keeps its
// transparency group and paints it at each frame's opacity: every frame must give the pixels
// the group drawn afresh gives, the kept picture must be redrawn when anything in the screen
// or its place changes mid-fade, a fade drawn ahead (Renderer::prepareFade) must leave the
// first frame nothing to draw but the kept picture, and a fade's memory, kept from an earlier
// fade or made ready ahead (FadeMemory), must never show an earlier picture.

#include "KitTestSupport.h"

#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/FadeMemory.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kit::Renderer;
using kit::View;

constexpr double kFadeScale = 2;
constexpr int kFadeWidth = 200;
constexpr int kFadeHeight = 160;
constexpr double kFadeDuration = 0.3;
constexpr double kFadeFrame = 0.05;

std::shared_ptr<View> addFadeBox(View& parent, const gfx::Rect& frame, gfx::Color color) {
    auto view = View::make(frame);
    view->setBackgroundColor(color);
    parent.addSubview(view);
    return view;
}

/// A layer that draws a small mark every time it is drawn, and counts its drawings.
class CountingLayer : public kit::Layer {
public:
    mutable int draws = 0;

    bool hasVectorContent(const kit::LayerProperties&) const override { return true; }
    void drawVectorContent(gfx::Canvas& canvas, const kit::LayerProperties& p) const override {
        ++draws;
        canvas.setFillColor({0.5, 0, 0.5, 0.8});
        canvas.fillRect(p.bounds);
    }
};

/// A window with a backdrop, and a screen over all of it (a translucent background, a
/// rounded card with a soft shadow, a slanted bar), shown or not yet.
struct FadeScene {
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>(
        gfx::Rect{0, 0, kFadeWidth / kFadeScale, kFadeHeight / kFadeScale});
    std::shared_ptr<View> screen;
    std::shared_ptr<View> card;
    std::shared_ptr<View> bar;
    std::shared_ptr<CountingLayer> mark = std::make_shared<CountingLayer>();

    explicit FadeScene(bool shown) {
        window->setBackgroundColor({0.9, 0.95, 1, 1});
        addFadeBox(*window, {10, 10, 40, 30}, {0, 0, 1, 1});
        addFadeBox(*window, {60, 40, 30, 30}, {0, 0.6, 0, 1});
        screen = View::make(window->bounds());
        screen->setBackgroundColor({1, 1, 1, 0.7});
        card = addFadeBox(*screen, {14, 12, 40, 28}, {1, 0.3, 0.2, 1});
        card->layer()->setCornerRadius(5);
        card->layer()->setShadowColor({0, 0, 0, 1});
        card->layer()->setShadowOpacity(0.6);
        card->layer()->setShadowOffset({2, 3});
        card->layer()->setShadowRadius(2);
        bar = addFadeBox(*screen, {30, 50, 50, 8}, {0.2, 0.2, 0.2, 0.9});
        bar->setTransform(gfx::AffineTransform::makeRotation(0.4));
        mark->setFrame({70, 8, 12, 6});
        screen->layer()->addSublayer(mark);
        if (shown) {
            window->addSubview(screen);
        }
        window->layoutAndDisplayIfNeeded();
        kit::Renderer::displayTree(*screen->layer());
    }

    /// Shows the screen (when not yet) and starts its fade from 0 to 1, as a screen is pushed:
    /// its alpha set to 0 and then, animated, to 1.
    void startFade() {
        if (!screen->superview()) {
            window->addSubview(screen);
        }
        screen->setAlpha(0);
        screen->setAlpha(1);
        auto fade = kit::BasicAnimation::make("opacity");
        fade->setFromValue(0.0);
        fade->setToValue(1.0);
        fade->setDuration(kFadeDuration);
        screen->layer()->addAnimation(fade, "fade");
    }
};

/// The window drawn from scratch over black.
gfx::Image fadeFullFrame(kit::Window& window) {
    gfx::BitmapContext bitmap(kFadeWidth, kFadeHeight, gfx::Opacity::Opaque, kFadeScale);
    window.layoutAndDisplayIfNeeded();
    kit::Renderer::renderLayer(*window.layer(), bitmap.canvas());
    return bitmap.takeImage(kFadeScale);
}

/// The same window with the screen shown at a fixed `opacity` and `change` made, never
/// animated: the group drawn afresh.
gfx::Image referenceFrame(double opacity, const std::function<void(FadeScene&)>& change) {
    FadeScene reference(true);
    if (change) {
        change(reference);
    }
    reference.screen->setAlpha(opacity);
    return fadeFullFrame(*reference.window);
}

/// A change inside the screen, and one of its place.
void recolourFadeCard(FadeScene& s) {
    s.card->setBackgroundColor({0.1, 0.5, 0.9, 1});
}

void moveFadeScreen(FadeScene& s) {
    s.screen->setCenter({55, 45});
}

class FadeCacheTest : public kittest::KitTest {};

/// A scene whose screen is not shown yet, and the window's frame drawn once without it.
struct FadeRun {
    FadeScene scene{false};
    gfx::BitmapContext frame{kFadeWidth, kFadeHeight, gfx::Opacity::Opaque, kFadeScale};

    FadeRun() { scene.window->renderChanges(frame.canvas()); }
};

struct MidFadeChange {
    std::string name;
    /// Made before the third frame (nullptr: nothing changes).
    std::function<void(FadeScene&)> apply;
};

TEST_F(FadeCacheTest, EveryFrameOfAFadeGivesTheGroupsPixels) {
    const std::vector<MidFadeChange> changes = {
        {"nothing changes", nullptr},
        {"a view in the screen changes colour", recolourFadeCard},
        {"a view in the screen moves",
         [](FadeScene& s) {
             s.bar->setCenter({60, 20});
         }},
        {"a view is added to the screen",
         [](FadeScene& s) {
             addFadeBox(*s.screen, {70, 50, 20, 20}, {1, 1, 0, 0.8});
         }},
        {"the screen moves", moveFadeScreen},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        FadeRun run;
        auto& [scene, frame] = run;
        scene.startFade();
        int draws = 0;
        for (int step = 1; step * kFadeFrame < kFadeDuration; ++step) {
            SCOPED_TRACE("frame " + std::to_string(step));
            m_clock.advance(kFadeFrame);
            kit::Layer::tickAnimations(m_clock.now());
            const bool changed = step >= 3 && change.apply;
            if (step == 3 && change.apply) {
                change.apply(scene);
            }
            scene.window->renderChanges(frame.canvas());
            const double opacity = scene.screen->layer()->presentation().opacity;
            ASSERT_GT(opacity, 0);
            ASSERT_LT(opacity, 1);
            EXPECT_EQ(
                kittest::differingPixels(frame.makeImage(kFadeScale),
                                         referenceFrame(opacity, changed ? change.apply : nullptr)),
                0);
            EXPECT_FALSE(scene.screen->layer()->fadeCache().pixels.empty())
                << "the fade keeps no picture";
            if (step == 1 || (step == 3 && change.apply)) {
                EXPECT_EQ(scene.mark->draws, draws + 1) << "the screen was not drawn";
            } else {
                EXPECT_EQ(scene.mark->draws, draws) << "an unchanged screen was drawn again";
            }
            draws = scene.mark->draws;
        }
        // Once the fade is over the picture is let go.
        m_clock.advance(kFadeDuration);
        kit::Layer::tickAnimations(m_clock.now());
        scene.window->renderChanges(frame.canvas());
        EXPECT_TRUE(scene.screen->layer()->fadeCache().pixels.empty());
        EXPECT_EQ(
            kittest::differingPixels(frame.makeImage(kFadeScale), referenceFrame(1, change.apply)),
            0);
    }
}

struct ScreenAfterFade {
    std::string name;
    /// Made to the screen before its fade.
    std::function<void(FadeScene&)> setup;
    /// True when the group stays painted once the fade is over.
    bool kept;
};

TEST_F(FadeCacheTest, AfterTheFadeTheGroupStaysOnlyWhereItGivesTheDirectPixels) {
    const std::vector<ScreenAfterFade> screens = {
        {"an opaque screen over the window",
         [](FadeScene& s) {
             s.screen->setBackgroundColor({1, 1, 0.9, 1});
         },
         true},
        {"a translucent screen",
         [](FadeScene& s) {
             s.screen->setBackgroundColor({1, 1, 1, 0.7});
         },
         false},
        {"an opaque screen with rounded corners",
         [](FadeScene& s) {
             s.screen->setBackgroundColor({1, 1, 0.9, 1});
             s.screen->layer()->setCornerRadius(6);
         },
         false},
        {"an opaque screen with a view reaching out of it",
         [](FadeScene& s) {
             s.screen->setBackgroundColor({1, 1, 0.9, 1});
             s.screen->setFrame({0, 0, 90, 70});
             addFadeBox(*s.screen, {80, 62, 15, 14}, {0.3, 0, 0.6, 0.8});
         },
         false},
        {"an opaque screen at a fractional place",
         [](FadeScene& s) {
             s.screen->setBackgroundColor({1, 1, 0.9, 1});
             s.screen->setFrame({0.25, 0, 90, 70});
         },
         false},
    };
    const std::vector<MidFadeChange> changes = {
        {"nothing changes", nullptr},
        {"a view in the screen changes colour", recolourFadeCard},
        {"the screen moves", moveFadeScreen},
    };
    for (const auto& screen : screens) {
        for (const auto& change : changes) {
            SCOPED_TRACE(screen.name + ", then " + change.name);
            FadeRun run;
            auto& [scene, frame] = run;
            screen.setup(scene);
            scene.startFade();
            m_clock.advance(kFadeFrame);
            kit::Layer::tickAnimations(m_clock.now());
            scene.window->renderChanges(frame.canvas());
            m_clock.advance(kFadeDuration);
            kit::Layer::tickAnimations(m_clock.now());
            scene.window->renderChanges(frame.canvas());
            const auto& fade = scene.screen->layer()->fadeCache();
            EXPECT_EQ(!fade.pixels.empty(), screen.kept);
            EXPECT_EQ(kittest::differingPixels(frame.makeImage(kFadeScale),
                                               referenceFrame(1, screen.setup)),
                      0);

            const int draws = scene.mark->draws;
            if (change.apply) {
                change.apply(scene);
            } else {
                scene.window->setNeedsFullRedraw(); // the whole window again, nothing changed
            }
            scene.window->renderChanges(frame.canvas());
            const auto both = [&](FadeScene& s) {
                screen.setup(s);
                if (change.apply) {
                    change.apply(s);
                }
            };
            EXPECT_EQ(
                kittest::differingPixels(frame.makeImage(kFadeScale), referenceFrame(1, both)), 0);
            if (change.apply) {
                EXPECT_TRUE(fade.pixels.empty()) << "a changed screen keeps its old picture";
            } else if (screen.kept) {
                EXPECT_EQ(scene.mark->draws, draws) << "an unchanged screen was drawn again";
            }
        }
    }
}

TEST_F(FadeCacheTest, AScreenGoneWithItsKeptPictureLeavesTheMemoryToTheNextFade) {
    kit::FadeMemory::clear();
    std::size_t kept = 0;
    {
        FadeRun run;
        auto& [scene, frame] = run;
        scene.screen->setBackgroundColor({1, 1, 0.9, 1});
        scene.startFade();
        for (const double step : {kFadeFrame, kFadeDuration}) { // a frame of it, then its end
            m_clock.advance(step);
            kit::Layer::tickAnimations(m_clock.now());
            scene.window->renderChanges(frame.canvas());
        }
        kept = scene.screen->layer()->fadeCache().pixels.size();
    }
    EXPECT_EQ(kept, static_cast<std::size_t>(kFadeWidth) * kFadeHeight);
    EXPECT_EQ(kit::FadeMemory::keptFor(kept), 1U);
}

TEST_F(FadeCacheTest, AFadeInMemoryAnEarlierFadeKeptShowsNothingOfTheEarlierPicture) {
    struct Later {
        std::string name;
        std::function<void(FadeScene&)> change; // the later screen (nullptr: as the earlier)
    };
    const std::vector<Later> cases = {
        {"a screen of the same size", nullptr},
        {"a smaller screen (a part of the memory)",
         [](FadeScene& s) {
             s.screen->setFrame({6, 5, 86, 68});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::FadeMemory::clear();
        {
            // An opaque red screen fades in and goes, its picture's memory kept.
            FadeRun earlier;
            earlier.scene.screen->setBackgroundColor({1, 0, 0, 1});
            earlier.scene.card->setBackgroundColor({1, 0, 0, 1});
            earlier.scene.startFade();
            m_clock.advance(kFadeFrame);
            kit::Layer::tickAnimations(m_clock.now());
            earlier.scene.window->renderChanges(earlier.frame.canvas());
        }
        ASSERT_EQ(kit::FadeMemory::keptFor(static_cast<std::size_t>(kFadeWidth) * kFadeHeight), 1U);

        // The later screen (translucent) fades in that memory: nothing red shows through.
        FadeRun run;
        auto& [scene, frame] = run;
        if (c.change) {
            c.change(scene);
        }
        scene.startFade();
        for (int step = 1; step <= 2; ++step) {
            m_clock.advance(kFadeFrame);
            kit::Layer::tickAnimations(m_clock.now());
            scene.window->renderChanges(frame.canvas());
            EXPECT_EQ(kit::FadeMemory::keptFor(static_cast<std::size_t>(kFadeWidth) * kFadeHeight),
                      0U)
                << "the fade did not take the kept memory";
            EXPECT_EQ(kittest::differingPixels(
                          frame.makeImage(kFadeScale),
                          referenceFrame(scene.screen->layer()->presentation().opacity, c.change)),
                      0);
        }
    }
}

TEST_F(FadeCacheTest, MemoryMadeReadyAheadIsWhatTheFadeTakes) {
    kit::FadeMemory::clear();
    FadeRun run;
    auto& [scene, frame] = run;
    const std::size_t words = static_cast<std::size_t>(kFadeWidth) * kFadeHeight;
    bool ready = false;
    kit::FadeMemory::reserve({0, 0, kFadeWidth, kFadeHeight}, 2, [&ready] { ready = true; });
    EXPECT_FALSE(ready) << "ready before the memory was made";
    ASSERT_TRUE(base::RunLoop::main().runUntil([&ready] { return ready; }, 30));
    EXPECT_EQ(kit::FadeMemory::keptFor(words), 2U);

    scene.startFade();
    m_clock.advance(kFadeFrame);
    kit::Layer::tickAnimations(m_clock.now());
    scene.window->renderChanges(frame.canvas());
    EXPECT_EQ(kit::FadeMemory::keptFor(words), 1U) << "the fade took fresh memory";
    EXPECT_EQ(kittest::differingPixels(
                  frame.makeImage(kFadeScale),
                  referenceFrame(scene.screen->layer()->presentation().opacity, nullptr)),
              0);

    // What is kept already is not made again.
    ready = false;
    kit::FadeMemory::reserve({0, 0, kFadeWidth, kFadeHeight}, 1, [&ready] { ready = true; });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&ready] { return ready; }, 30));
    EXPECT_EQ(kit::FadeMemory::keptFor(words), 1U);
}

TEST_F(FadeCacheTest, KeptMemoryGoesToPicturesThatFillHalfOfItAndOnlyTheLargestIsKept) {
    kit::FadeMemory::clear();
    for (const std::size_t words : {1000U, 4000U, 2000U}) {
        kit::FadeMemory::Pixels block(words);
        kit::FadeMemory::keep(block);
        EXPECT_EQ(block.capacity(), 0U) << "the block was not taken over";
    }
    // Kept: 4000 and 2000 (the smallest went).
    struct Request {
        std::size_t words;
        std::size_t handed; // capacity of the block handed out (0: none)
    };
    for (const auto& r : std::vector<Request>{
             {5000, 0}, // larger than any
             {900, 0},  // would fill under half of the smallest (the 1000 one is gone)
             {1500, 2000},
             {1500, 0}, // the 4000 one is kept for a larger picture
             {3000, 4000},
         }) {
        SCOPED_TRACE(std::to_string(r.words));
        const auto block = kit::FadeMemory::take(r.words);
        EXPECT_EQ(block.capacity(), r.handed);
        EXPECT_EQ(block.size(), r.handed ? r.words : 0);
    }
    EXPECT_EQ(kit::FadeMemory::keptFor(1), 0U);
}

TEST_F(FadeCacheTest, AFadeDrawnAheadLeavesTheFirstFrameOnlyThePicture) {
    FadeRun run;
    auto& [scene, frame] = run;

    // At a budget of nothing, a band of rows a call: the first call blurs the shadow below and
    // draws the first band; the group is kept once its last band is drawn.
    kit::Layer& screen = *scene.screen->layer();
    EXPECT_FALSE(Renderer::prepareFade(*scene.screen->layer(), *scene.window->layer(), kFadeScale, 0));
    EXPECT_FALSE(scene.card->layer()->shadowCache().shadow.isEmpty()) << "no shadow drawn";
    EXPECT_TRUE(screen.fadeCache().box.isNull()) << "kept before its last band";
    EXPECT_GT(screen.fadeCache().rowsDrawn, 0);
    for (int calls = 1;
         !Renderer::prepareFade(*scene.screen->layer(), *scene.window->layer(), kFadeScale, 0);
         ++calls) {
        ASSERT_LT(calls, kFadeHeight) << "no end to the bands";
    }
    EXPECT_FALSE(screen.fadeCache().box.isNull());
    const int draws = scene.mark->draws;
    EXPECT_TRUE(Renderer::prepareFade(*scene.screen->layer(), *scene.window->layer(), kFadeScale))
        << "nothing is left to do";

    scene.startFade();
    m_clock.advance(kFadeFrame);
    kit::Layer::tickAnimations(m_clock.now());
    scene.window->renderChanges(frame.canvas());
    // The frame painted the kept picture: nothing in the screen was drawn, no shadow blurred;
    // and the picture drawn in bands is the group drawn whole.
    EXPECT_EQ(scene.mark->draws, draws);
    EXPECT_EQ(kittest::differingPixels(
                  frame.makeImage(kFadeScale),
                  referenceFrame(scene.screen->layer()->presentation().opacity, nullptr)),
              0);

    // With time to spare (this clock stands still), one call draws it all.
    FadeRun again;
    EXPECT_TRUE(Renderer::prepareFade(*again.scene.screen->layer(), *again.scene.window->layer(),
                                      kFadeScale));
    EXPECT_EQ(again.scene.screen->layer()->fadeCache().pixels, screen.fadeCache().pixels);
}

TEST_F(FadeCacheTest, AFadeDrawnAheadOfAChangeIsDrawnAsUsual) {
    struct AheadThenChange {
        std::string name;
        bool finished; // the picture drawn ahead whole, or only its first band
        std::function<void(FadeScene&)> change;
    };
    const std::vector<AheadThenChange> cases = {
        {"a view in the screen changes colour", true, recolourFadeCard},
        {"the screen is placed elsewhere", true, moveFadeScreen},
        {"nothing changes before the last band", false, nullptr},
        {"a view changes colour between the bands", false, recolourFadeCard},
        {"the screen is placed elsewhere between the bands", false, moveFadeScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FadeRun run;
        auto& [scene, frame] = run;
        const bool done =
            Renderer::prepareFade(*scene.screen->layer(), *scene.window->layer(), kFadeScale, 0);
        ASSERT_FALSE(done);
        if (c.finished) {
            while (!Renderer::prepareFade(*scene.screen->layer(), *scene.window->layer(),
                                          kFadeScale, 0)) {
            }
        }
        if (c.change) {
            c.change(scene);
        }
        scene.startFade();
        m_clock.advance(kFadeFrame);
        kit::Layer::tickAnimations(m_clock.now());
        scene.window->renderChanges(frame.canvas());
        EXPECT_EQ(kittest::differingPixels(
                      frame.makeImage(kFadeScale),
                      referenceFrame(scene.screen->layer()->presentation().opacity, c.change)),
                  0);
    }
}

} // namespace
