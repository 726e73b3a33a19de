#pragma once

// The album list's top bar: "Albums" in the middle, Close on the left, Camera on the right.

#include "app/TSNNavigationBarView.h"

#include <memory>

namespace kit {
class Button;
class Label;
} // namespace kit

class TSNSelectAlbumsNavigationBarViewDelegate {
public:
    virtual ~TSNSelectAlbumsNavigationBarViewDelegate() = default;
    virtual void closeAlbumsNavigationBarViewDelegate(kit::Button& button) = 0;
    virtual void cameraAlbumsNavigationBarViewDelegate(kit::Button& button) = 0;
};

class TSNSelectAlbumsNavigationBarView : public TSNNavigationBarView {
public:
    /// initWithDelegate: the delegate is held weakly.
    static std::shared_ptr<TSNSelectAlbumsNavigationBarView>
    make(const std::shared_ptr<TSNSelectAlbumsNavigationBarViewDelegate>& delegate);

    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<kit::Button>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<kit::Button>& cameraBtn() const { return m_cameraBtn; }

private:
    void build(const std::shared_ptr<TSNSelectAlbumsNavigationBarViewDelegate>& delegate);

    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Button> m_closeBtn;
    std::shared_ptr<kit::Button> m_cameraBtn;
};
