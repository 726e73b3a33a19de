#pragma once

// The header of one section of the artworks list: the section's title on the left, an arrow on
// the right ("▸" folded, "▾" open) and a button over the whole header that folds or unfolds the
// section. Its tag holds the section index.

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"
#include "platform/typeset/Font.h"

#include <memory>
#include <string_view>

class TSNArtworksHeaderView;

class TSNArtworksHeaderViewDelegate {
public:
    virtual ~TSNArtworksHeaderViewDelegate() = default;
    /// The header was tapped and now shows `closed`.
    virtual void artworkHeaderViewDidChangeState(TSNArtworksHeaderView& header, bool closed) = 0;
};

class TSNArtworksHeaderView : public kit::View {
public:
    static constexpr double kTitleInset = 10;
    static constexpr double kArrowInset = 10;

    static std::shared_ptr<TSNArtworksHeaderView> make();
    TSNArtworksHeaderView();

    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<kit::Label>& arrowLabel() const { return m_arrowLabel; }
    const std::shared_ptr<kit::Button>& toggleButton() const { return m_toggleButton; }

    std::shared_ptr<TSNArtworksHeaderViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNArtworksHeaderViewDelegate>& delegate) {
        m_delegate = delegate;
    }

    /// The title (looked up in the localisation table) in `font`.
    void setupWithText(std::string_view text, const typeset::Font& font);
    bool isClosed() const { return m_isClosed; }
    void setIsClosed(bool closed);
    /// Flips the state and tells the delegate.
    void toggleButtonPressed();

    void layoutSubviews() override;

private:
    void setupSubviews();

    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Label> m_arrowLabel;
    std::shared_ptr<kit::Button> m_toggleButton;
    std::weak_ptr<TSNArtworksHeaderViewDelegate> m_delegate;
    bool m_isClosed = false;
};
