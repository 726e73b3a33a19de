#pragma once

// The hashtag box above the share panel's buttons: "Use #tessivane hashtag to get more likes"
// with a checkbox. While ticked (from creation on), the destinations copy the hashtag to the
// clipboard first and the Facebook post carries it.

#include "platform/kit/View.h"
#include "platform/typeset/AttributedString.h"

#include <memory>

namespace kit {
class Button;
class Label;
} // namespace kit

inline constexpr const char* kTSNHashtag = "#tessivane";

class TSNSharingHashtagView : public kit::View {
public:
    static constexpr double kCheckboxWidth = 50;
    /// The prompt stays on one line, shrunk down to this share of its size where it must.
    static constexpr double kSmallestPromptScale = 0.75;

    static std::shared_ptr<TSNSharingHashtagView> make();
    TSNSharingHashtagView();

    bool needsToCopyHashtag() const { return m_needsToCopyHashtag; }
    /// Also sets the checkbox's selected state.
    void setNeedsToCopyHashtag(bool needs);
    /// The checkbox's action: toggles needsToCopyHashtag.
    void hashtagPressed();

    const std::shared_ptr<kit::Label>& hashtagLabel() const { return m_label; }
    const std::shared_ptr<kit::Button>& hashtagButton() const { return m_button; }

    /// The prompt with the hashtag in bold.
    static typeset::AttributedString hashtagAttributedString();

    void layoutSubviews() override;

private:
    void build();

    bool m_needsToCopyHashtag = true;
    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<kit::Button> m_button;
};
