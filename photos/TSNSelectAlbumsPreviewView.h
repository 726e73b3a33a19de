/*
 * Declares the album tiles. The base class owns the three stacked image views and the calls that
 * fill, hide and read them. The phone and pad classes each add a title label and a count label,
 * set through updateTitle and updateCount. The pad class also holds an index and a callback that
 * its button fires with that index. Views come from make, which runs the protected virtual build;
 * each override extends the base build.
 */
#pragma once

// The album tiles of the album list: a stacked preview (the cover with two thin photo edges
// above it), its phone variant with the title and count to its right, and its pad variant with
// them below and a button over the tile.

#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {
class Button;
class ImageView;
class Label;
} // namespace kit

class TSNSelectAlbumsPreviewView : public kit::View {
public:
    static std::shared_ptr<TSNSelectAlbumsPreviewView> make();

    /// Each picture may be null.
    void updateMainImage(const gfx::Image& main, const gfx::Image& sub, const gfx::Image& subSub);
    void hideImages(bool hide);
    gfx::Image getPreviewImage() const;

    const std::shared_ptr<kit::ImageView>& mainImageView() const { return m_mainImageView; }
    const std::shared_ptr<kit::ImageView>& subImageView() const { return m_subImageView; }
    const std::shared_ptr<kit::ImageView>& subSubImageView() const { return m_subSubImageView; }

protected:
    // Virtual so that the build call in each make reaches the subclass, which calls the base
    // version first.
    virtual void build();

private:
    // The front picture, which is the cover. getPreviewImage reads from it.
    std::shared_ptr<kit::ImageView> m_mainImageView;
    std::shared_ptr<kit::ImageView> m_subImageView;
    // The farthest picture, drawn first and shifted the most.
    std::shared_ptr<kit::ImageView> m_subSubImageView;
};

class TSNSelectAlbumsPreviewPhoneView : public TSNSelectAlbumsPreviewView {
public:
    static std::shared_ptr<TSNSelectAlbumsPreviewPhoneView> make();

    void updateTitle(const std::string& title);
    void updateCount(const std::string& count);
    const std::shared_ptr<kit::Label>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<kit::Label>& countLabel() const { return m_countLabel; }

    void layoutSubviews() override;

protected:
    void build() override;

private:
    std::shared_ptr<kit::Label> m_nameLabel;
    std::shared_ptr<kit::Label> m_countLabel;
    // Both are filled by build. layoutSubviews reads the first entry as the left gap and the
    // second as the name's width.
    std::vector<std::shared_ptr<kit::LayoutConstraint>> m_nameHContstraints;
    // Only the first entry, the left gap, is changed in layoutSubviews.
    std::vector<std::shared_ptr<kit::LayoutConstraint>> m_countHContstraints;
};

class TSNSelectAlbumsPreviewPadView : public TSNSelectAlbumsPreviewView {
public:
    static std::shared_ptr<TSNSelectAlbumsPreviewPadView> make();

    void updateTitle(const std::string& title);
    void updateCount(const std::string& count);
    const std::shared_ptr<kit::Label>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<kit::Label>& countLabel() const { return m_countLabel; }

    long index() const { return m_index; }
    void setIndex(long index) { m_index = index; }
    void setAlbumSelected(std::function<void(long)> block) { m_albumSelected = std::move(block); }
    /// The tile's button.
    const std::shared_ptr<kit::Button>& actionBtn() const { return m_actionBtn; }

protected:
    void build() override;

private:
    std::shared_ptr<kit::Label> m_nameLabel;
    std::shared_ptr<kit::Label> m_countLabel;
    std::shared_ptr<kit::Button> m_actionBtn;
    // Run with m_index when the button is tapped. While it is empty, taps are ignored.
    std::function<void(long)> m_albumSelected;
    // The view never sets this itself, so until setIndex is called, taps report 0.
    long m_index = 0;
};
