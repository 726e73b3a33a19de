#pragma once

// The photo roll's top bar: the album's title in the middle, Close on the left, Albums and then
// Camera on the right. It lays out and forwards the three presses to its delegate; the roll
// decides what they do and sets the title.

#include "app/TSNNavigationBarView.h"

#include <memory>
#include <string>

namespace kit {
class Button;
class Label;
} // namespace kit

class TSNAlbumsNavigationBarViewDelegate {
public:
    virtual ~TSNAlbumsNavigationBarViewDelegate() = default;
    virtual void closeAlbumsNavigationBarViewDelegate(kit::Button& button) = 0;
    virtual void cameraAlbumsNavigationBarViewDelegate(kit::Button& button) = 0;
    virtual void albumsAlbumsNavigationBarViewDelegate(kit::Button& button) = 0;
};

class TSNAlbumsNavigationBarView : public TSNNavigationBarView {
public:
    /// Layout values of one idiom.
    struct Metrics {
        double side;
        double fontSize;
        double edgeSpace;
        double albumsCameraSpace;
        double titleMargin;
    };
    static Metrics metrics(bool pad);

    /// initWithDelegate: the delegate is held weakly and receives the three presses.
    static std::shared_ptr<TSNAlbumsNavigationBarView>
    make(const std::shared_ptr<TSNAlbumsNavigationBarViewDelegate>& delegate);

    /// nullptr or empty text leaves the title empty.
    void updateTitleText(const std::string& text);

    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<kit::Button>& albumsBtn() const { return m_albumsBtn; }
    const std::shared_ptr<kit::Button>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<kit::Button>& cameraBtn() const { return m_cameraBtn; }

private:
    void build(const std::shared_ptr<TSNAlbumsNavigationBarViewDelegate>& delegate);

    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Button> m_closeBtn;
    std::shared_ptr<kit::Button> m_albumsBtn;
    std::shared_ptr<kit::Button> m_cameraBtn;
};

/// A bar button of the photo screens: its picture for the normal state and the same picture
/// tinted with the highlight colour for the highlighted state.
std::shared_ptr<kit::Button> tsn_photoBarButton(const char* imageName);
