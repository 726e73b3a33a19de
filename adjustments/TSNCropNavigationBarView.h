#pragma once

// The crop screen's top bar: Back on the left, the square toggle in the centre, Done on the
// right; each as high as the bar and as wide as it is high.

#include "app/TSNNavigationBarView.h"

#include <memory>

namespace kit {
class Button;
}

class TSNCropNavigationBarView;

class TSNCropNavigationBarDelegate {
public:
    virtual ~TSNCropNavigationBarDelegate() = default;
    /// `kind`: 1 square (toggle on), 0 free (off).
    virtual void cropNavigationBarDidLockAspectRatio(TSNCropNavigationBarView& bar, int kind) {
        static_cast<void>(bar);
        static_cast<void>(kind);
    }
    virtual void cropNavigationBarBackPressed(TSNCropNavigationBarView& bar) {
        static_cast<void>(bar);
    }
    virtual void cropNavigationBarDonePressed(TSNCropNavigationBarView& bar) {
        static_cast<void>(bar);
    }
};

class TSNCropNavigationBarView : public TSNNavigationBarView {
public:
    static std::shared_ptr<TSNCropNavigationBarView> make();
    TSNCropNavigationBarView();

    std::shared_ptr<TSNCropNavigationBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNCropNavigationBarDelegate>& delegate) {
        m_delegate = delegate;
    }

    const std::shared_ptr<kit::Button>& backButton() const { return m_backButton; }
    const std::shared_ptr<kit::Button>& aspectRatioButton() const { return m_aspectRatioButton; }
    const std::shared_ptr<kit::Button>& doneButton() const { return m_doneButton; }

    void backPressed();
    void donePressed();
    /// Flips the square toggle and reports it.
    void aspectRatioPressed();
    void didSelectAspectRatio(int kind);
    /// Turns the square toggle off (without a report).
    void reset();

    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<TSNCropNavigationBarDelegate> m_delegate;
    std::shared_ptr<kit::Button> m_backButton;
    std::shared_ptr<kit::Button> m_aspectRatioButton;
    std::shared_ptr<kit::Button> m_doneButton;
};
