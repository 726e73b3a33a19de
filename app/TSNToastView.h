#pragma once

// The coloured strip that slides in from the top of a view to say that something went well (the
// editor's "saved" notice): it waits 50 points above the top edge, slides down over 0.2 s, stays
// 2.0 s and slides back up over 0.2 s. Its one-line text shrinks to 70 % at most to fit.

#include "platform/kit/Label.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <memory>
#include <string>

class TSNToastView : public kit::View {
public:
    static constexpr double kHeight = 50;
    static constexpr double kSlideDuration = 0.2;
    static constexpr double kShowDuration = 2.0;
    static constexpr double kTextInset = 16;

    /// initWithFrame:.
    static std::shared_ptr<TSNToastView> make(const gfx::Rect& frame = {});
    explicit TSNToastView(const gfx::Rect& frame = {});

    std::string title() const { return m_label->text(); }
    void setTitle(std::string_view title) { m_label->setText(title); }
    const std::shared_ptr<kit::Label>& label() const { return m_label; }

    /// Puts the toast at the top of `view`, out of sight: as wide as it, 50 points high, its top
    /// 50 points above the view's top.
    void addToView(const std::shared_ptr<kit::View>& view);
    /// Slides down, stays, slides back up. Nothing while the toast is in no view.
    void showToast();

private:
    void build();

    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<kit::LayoutConstraint> m_topConstraint;
};
