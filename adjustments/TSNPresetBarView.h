#pragma once

// The top bar of the preset picker: a close button on the left, the title "Presets" in the
// middle and an add button on the right that shows only while the colours are listed.

#include "app/TSNNavigationBarView.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"

#include <memory>
#include <string_view>

class TSNPresetBarViewDelegate {
public:
    virtual ~TSNPresetBarViewDelegate() = default;
    virtual void closePressed() {}
    virtual void addPresetPressed() {}
};

class TSNPresetBarView : public TSNNavigationBarView {
public:
    static std::shared_ptr<TSNPresetBarView>
    make(const std::shared_ptr<TSNPresetBarViewDelegate>& delegate);

    /// The bar's height: 66 points on a pad, else 50.
    static double barHeight();
    /// The title's inset from each side: 117.5 points on a pad, else 84.5.
    static double titleInset();
    /// A bar button: the picture, and the same picture in the highlight colour while pressed.
    static std::shared_ptr<kit::Button> barButton(std::string_view imageName);
    /// A bar title: white, centred, Roboto-Regular 24 points on a pad, else 18.
    static std::shared_ptr<kit::Label> barTitle(std::string_view localizationKey);

    std::shared_ptr<TSNPresetBarViewDelegate> delegate() const { return m_delegate.lock(); }
    bool addButtonVisible() const { return m_addButtonVisible; }
    void setAddButtonVisible(bool visible);

    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<kit::Button>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<kit::Button>& addButon() const { return m_addButon; }

    void closeAction();
    void addAction();

    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<TSNPresetBarViewDelegate> m_delegate;
    bool m_addButtonVisible = true;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Button> m_closeBtn;
    std::shared_ptr<kit::Button> m_addButon;
};
