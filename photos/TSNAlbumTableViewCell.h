#pragma once

// A row of the photo grid on phones: two square thumbnails side by side, 4 points apart and 4
// points below the row above. Each slot remembers the thumbnail request it waits for, so that a
// late thumbnail never lands in a row that has been reused for other photos.

#include "photos/TSNCellImageView.h"
#include "platform/kit/TableViewCell.h"

#include <cstdint>
#include <functional>
#include <memory>

class TSNAlbumTableViewCell : public kit::TableViewCell {
public:
    /// (photo index, left, row, item size)
    using ImageSelectedBlock =
        std::function<void(long index, bool left, long row, gfx::Size itemSize)>;

    static constexpr double kGap = 4;

    /// initWithStyle:reuseIdentifier: (the side follows the screen width at creation).
    static std::shared_ptr<TSNAlbumTableViewCell> make(const std::string& reuseIdentifier);
    explicit TSNAlbumTableViewCell(std::string reuseIdentifier);

    void setImageSelectedBlock(ImageSelectedBlock block) { m_imageSelectedBlock = std::move(block); }
    void setRow(long row) { m_row = row; }
    long row() const { return m_row; }

    /// The left view's size.
    gfx::Size itemSize() const;
    void updatLeftImage(const gfx::Image& image);
    void updatRightImage(const gfx::Image& image);

    const std::shared_ptr<TSNCellImageView>& leftImageView() const { return m_leftImageView; }
    const std::shared_ptr<TSNCellImageView>& rightImageView() const { return m_rightImageView; }
    /// Slot 0 (left) or 1 (right); nullptr otherwise.
    std::shared_ptr<TSNCellImageView> imageViewAt(int slot) const;

    /// A new token for the slot's next request; earlier ones no longer match.
    std::uint64_t nextToken(int slot);
    bool tokenMatches(int slot, std::uint64_t token) const;

    void prepareForReuse() override;

private:
    void build();

    std::shared_ptr<TSNCellImageView> m_leftImageView;
    std::shared_ptr<TSNCellImageView> m_rightImageView;
    ImageSelectedBlock m_imageSelectedBlock;
    long m_row = 0;
    std::uint64_t m_tokens[2] = {0, 0};
};
