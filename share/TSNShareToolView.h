#pragma once

// The transparent overlay of the editing screen with the Send button at the bottom centre and
// the smaller preview (eye) button to its right. Send tells the delegate that sharing begins,
// opens a new share panel inside the tool and moves Send down into the panel's button row,
// where the circle reveal starts. The preview button toggles a clean view of the picture.
//
// Touches: while idle only the two buttons (when visible) belong to the tool, so everything
// else reaches the canvas below; while a panel is open the tool takes every touch. A Send while
// a panel is open (the slide included) does nothing.

#include "platform/gfx/Image.h"
#include "platform/kit/View.h"
#include "share/TSNShareView.h"

#include <functional>
#include <memory>

namespace kit {
class Button;
class ViewController;
} // namespace kit

class TSNShareToolView;

class TSNShareToolDataSource {
public:
    virtual ~TSNShareToolDataSource() = default;
    /// The finished picture (synchronous answer).
    virtual gfx::Image shareToolImageToShare(TSNShareToolView& tool) = 0;
    virtual std::shared_ptr<kit::ViewController> viewControllerToShareFrom() = 0;
    /// The picture for a destination, when it is ready (main queue). The default asks
    /// shareToolImageToShare; the editor answers with the one composite of the current Send.
    virtual void shareToolRequestImageToShare(TSNShareToolView& tool,
                                              std::function<void(gfx::Image)> completion) {
        completion(shareToolImageToShare(tool));
    }
};

class TSNShareToolDelegate {
public:
    virtual ~TSNShareToolDelegate() = default;
    virtual void shareToolDidBeginSharing(TSNShareToolView& tool) = 0;
    virtual void shareToolDidEndSharing(TSNShareToolView& tool) = 0;
    virtual void shareToolDidTogglePreviewButton(TSNShareToolView& tool) = 0;
};

class TSNShareToolView : public kit::View,
                         public TSNShareViewDataSource,
                         public TSNShareViewDelegate {
public:
    static constexpr double kRowHeight = 80;

    static std::shared_ptr<TSNShareToolView> make();
    TSNShareToolView();

    void setDataSource(std::weak_ptr<TSNShareToolDataSource> dataSource) {
        m_dataSource = std::move(dataSource);
    }
    void setDelegate(std::weak_ptr<TSNShareToolDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    /// 0 idle, 1 sharing.
    int state() const { return m_state; }
    bool previewButtonSelected() const { return m_previewSelected; }
    void setPreviewButtonSelected(bool selected);

    void presentInView(const std::shared_ptr<kit::View>& view);
    /// Fades both buttons out (true) or in over 0.25 s.
    void setButtonsHidden(bool hidden);
    void restoreActivityView();
    void sendPressed();
    void previewPressed();
    void closeShareView(TSNShareView& shareView);

    const std::shared_ptr<kit::Button>& sendButton() const { return m_sendButton; }
    const std::shared_ptr<kit::Button>& previewButton() const { return m_previewButton; }
    const std::shared_ptr<TSNShareView>& shareView() const { return m_shareView; }

    /// How high the tool covers the bottom of the screen: up to the top of the Send circle
    /// while idle, up to the top of the panel's hashtag box while sharing.
    double coveredBottomHeight() const;

    // Sizes.
    static double sendSide();
    static double previewSide();
    static double bottomOffset();
    static double gap();

    // TSNShareViewDataSource / TSNShareViewDelegate.
    gfx::Image shareViewImageToShare(TSNShareView& view) override;
    std::shared_ptr<kit::ViewController>
    viewControllerToShareForShareView(TSNShareView& view) override;
    void shareViewRequestImageToShare(TSNShareView& view,
                                      std::function<void(gfx::Image)> completion) override;
    void shareViewDidClose(TSNShareView& view) override;

    bool pointInside(gfx::Point point, const kit::Event* event) const override;
    void layoutSubviews() override;

private:
    void build();
    static bool takesTouches(const kit::View& view);

    std::weak_ptr<TSNShareToolDataSource> m_dataSource;
    std::weak_ptr<TSNShareToolDelegate> m_delegate;
    int m_state = 0;
    bool m_previewSelected = false;
    /// Height of Send's centre above the bottom edge.
    double m_sendCenterFromBottom = 0;
    std::shared_ptr<kit::Button> m_previewButton;
    std::shared_ptr<kit::Button> m_sendButton;
    std::shared_ptr<TSNShareView> m_shareView;
};
