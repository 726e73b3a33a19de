#pragma once

// The share panel that Send opens: four destination buttons along the bottom (Messenger,
// Instagram, Facebook, Other), the hashtag box above them, a close button in the top left
// corner, and behind the row the circle that grows out of the Send button.
//
// Each destination asks the data source for the picture (through the asynchronous request, so
// the one composite of the current Send serves every destination) and hands a fresh sharing
// content to the share component. Before Instagram, Messenger and Other, a ticked hashtag box
// copies the hashtag to the clipboard, shows a notice and waits 2 s with the panel closed to
// touches. One completion logs every reported share, shows "Success" on success and fires the
// in-app messages event 2.

#include "platform/gfx/Image.h"
#include "platform/kit/View.h"
#include "share/VXRSharingContent.h"

#include <functional>
#include <memory>

namespace kit {
class Button;
class ViewController;
} // namespace kit

class TSNShareView;
class TSNSharingHashtagView;
class TSNFloatingActionView;

class TSNShareViewDataSource {
public:
    virtual ~TSNShareViewDataSource() = default;
    virtual gfx::Image shareViewImageToShare(TSNShareView& view) = 0;
    virtual std::shared_ptr<kit::ViewController>
    viewControllerToShareForShareView(TSNShareView& view) = 0;
    /// The picture, when it is ready (main queue). Default: the synchronous answer.
    virtual void shareViewRequestImageToShare(TSNShareView& view,
                                              std::function<void(gfx::Image)> completion) {
        completion(shareViewImageToShare(view));
    }
};

class TSNShareViewDelegate {
public:
    virtual ~TSNShareViewDelegate() = default;
    virtual void shareViewDidClose(TSNShareView& view) = 0;
};

class TSNShareView : public kit::View {
public:
    static constexpr double kButtonsHeight = 80;
    static constexpr double kHashtagHeight = 50;
    static constexpr double kGateWait = 2.0;
    /// How long the revealed panel waits before its buttons take touches: a touch that was
    /// already on its way when the panel appeared (the second click of a double click on Send,
    /// delivered late because the main loop was busy) must not press a destination.
    static constexpr double kTouchSettle = 0.15;

    enum LastState : unsigned { None = 0, Instagram = 1, Other = 2 };

    static std::shared_ptr<TSNShareView> make();
    TSNShareView();

    void setDataSource(std::weak_ptr<TSNShareViewDataSource> dataSource) {
        m_dataSource = std::move(dataSource);
    }
    void setDelegate(std::weak_ptr<TSNShareViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    void presentInView(const std::shared_ptr<kit::View>& view);
    void setContentHidden(bool hidden, bool animated);
    bool isContentHidden() const { return m_isContentHidden; }
    /// True once the content has been revealed and has settled (see kTouchSettle).
    bool takesTouches() const { return m_takesTouches; }
    void presentActivityView();

    void closePressed();
    void messengerPressed();
    void instagramPressed();
    void facebookPressed();
    void morePressed();
    void instagramAction();
    void moreAction();

    /// The gate: copies the hashtag and waits when the box is ticked, then runs `completion`.
    void showHastagAlertIfNeededWithCompletion(std::function<void()> completion);
    void copyHashtagAndShowAlert();
    /// The one completion of every destination.
    VXRShareCompletion sharingCompletion();

    unsigned lastState() const { return m_lastState; }
    const std::shared_ptr<kit::View>& buttonsContainer() const { return m_buttonsContainer; }
    const std::shared_ptr<kit::Button>& closeButton() const { return m_closeButton; }
    const std::vector<std::shared_ptr<kit::Button>>& destinationButtons() const {
        return m_destinationButtons;
    }
    const std::shared_ptr<TSNSharingHashtagView>& hashtagView() const { return m_hashtagView; }
    const std::shared_ptr<TSNFloatingActionView>& floatingActionView() const {
        return m_floatingActionView;
    }

    void layoutSubviews() override;
    bool pointInside(gfx::Point point, const kit::Event* event) const override;

private:
    void build();
    /// A fresh content with the picture of the data source, handed to `use` when it is ready.
    void withSharingContent(std::function<void(std::shared_ptr<VXRSharingContent>)> use);
    gfx::Rect convertedFrame(const std::shared_ptr<kit::Button>& button) const;
    std::shared_ptr<kit::ViewController> presentingController();

    std::weak_ptr<TSNShareViewDataSource> m_dataSource;
    std::weak_ptr<TSNShareViewDelegate> m_delegate;
    unsigned m_lastState = None;
    bool m_isContentHidden = true;
    bool m_waitingForPicture = false;
    bool m_takesTouches = false;
    /// Counts reveals and hides, so that a stale reveal never opens the panel to touches.
    unsigned m_revealGeneration = 0;

    std::shared_ptr<kit::View> m_buttonsContainer;
    std::vector<std::shared_ptr<kit::Button>> m_destinationButtons;
    std::shared_ptr<kit::Button> m_closeButton;
    std::shared_ptr<kit::Button> m_instaButton;
    std::shared_ptr<kit::Button> m_otherButton;
    std::shared_ptr<TSNSharingHashtagView> m_hashtagView;
    std::shared_ptr<TSNFloatingActionView> m_floatingActionView;
};
